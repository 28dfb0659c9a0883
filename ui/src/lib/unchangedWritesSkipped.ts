// A web storage that leaves out a write of the value a key already holds. The
// store's persistence writes its record on every change of any field, while the
// record itself (the journey day) changes about once a day; each write is a round
// trip to the web engine's storage process, and a store update arrives every minute.
export interface KeyValueStorage {
  getItem(key: string): string | null
  setItem(key: string, value: string): void
  removeItem(key: string): void
}

export function unchangedWritesSkipped(storage: KeyValueStorage): KeyValueStorage {
  return {
    getItem: (key) => storage.getItem(key),
    setItem(key, value) {
      // Read back, not remembered: another page may have written the key meanwhile.
      if (storage.getItem(key) !== value) storage.setItem(key, value)
    },
    removeItem: (key) => storage.removeItem(key),
  }
}
