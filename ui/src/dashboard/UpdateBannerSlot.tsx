// The last banner place of the dashboard belongs to the update flow's banner, which
// shows while an update is on offer, downloading, installing or has failed.
import { UpdateBanner } from '@/update/UpdateBanner'

export function UpdateBannerSlot() {
  return <UpdateBanner />
}
