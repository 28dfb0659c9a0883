// The last banner place of the dashboard belongs to the update flow's banner, which
// shows only while an update is being checked, downloaded or installed. Until the
// update flow provides that banner, the place stays empty.
export function UpdateBannerSlot() {
  return null
}
