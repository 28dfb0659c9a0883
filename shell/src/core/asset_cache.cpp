#include "shell/asset_cache.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "shell/signal_stack.h"

namespace shell {

struct AssetCache::Impl {
  // One entry of the table. Ready with a null asset: it did not decompress.
  struct Slot {
    enum class State { Cold, Pending, Ready };
    State state = State::Cold;
    std::shared_ptr<const Asset> asset;
    std::vector<AssetCache::Done> waiting;
  };

  explicit Impl(AssetTable t) : table(t), slots(t.size()) {
    worker = std::thread([this] {
      (void)use_alternate_signal_stack();
      run();
    });
  }

  ~Impl() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_one();
    worker.join();
  }

  void run() {
    std::unique_lock lock(mutex);
    while (true) {
      wake.wait(lock, [this] { return stopping || !queue.empty(); });
      if (stopping) {
        return;
      }
      const std::size_t index = queue.front();
      queue.pop_front();
      lock.unlock();
      std::shared_ptr<const Asset> asset;
      if (auto decompressed = decompress_asset(table[index])) {
        asset = std::make_shared<const Asset>(std::move(*decompressed));
      }
      lock.lock();
      Slot& slot = slots[index];
      slot.state = Slot::State::Ready;
      slot.asset = asset;
      std::vector<AssetCache::Done> waiting;
      waiting.swap(slot.waiting);
      lock.unlock();
      for (auto& done : waiting) {
        done(asset);
      }
      lock.lock();
    }
  }

  AssetTable table;
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<Slot> slots;   // one per entry of the table, in its order
  std::deque<size_t> queue;  // slots to decompress, in the order first asked for
  bool stopping = false;
  std::thread worker;  // last: it starts once everything else is made
};

AssetCache::AssetCache(AssetTable table) : impl_(std::make_unique<Impl>(table)) {}

AssetCache::~AssetCache() = default;

void AssetCache::fetch(std::string_view path_and_query, Done done) {
  const EmbeddedAsset* entry = find_asset(impl_->table, path_and_query);
  if (entry == nullptr) {
    done(nullptr);
    return;
  }
  const auto index = static_cast<std::size_t>(entry - impl_->table.data());
  std::shared_ptr<const Asset> asset;
  {
    std::lock_guard lock(impl_->mutex);
    Impl::Slot& slot = impl_->slots[index];
    if (slot.state != Impl::Slot::State::Ready) {
      slot.waiting.push_back(std::move(done));
      if (slot.state == Impl::Slot::State::Cold) {
        slot.state = Impl::Slot::State::Pending;
        impl_->queue.push_back(index);
        impl_->wake.notify_one();
      }
      return;
    }
    asset = slot.asset;
  }
  done(std::move(asset));
}

}  // namespace shell
