/*
 * Creates sample-history records whose float arrays come from a replaceable allocator, 64-byte
 * aligned and prefilled with kUnwritten, and frees them with the matching aligned delete.
 */
#include "audio/SampleStorage.h"

#include <new>

namespace {

constexpr std::align_val_t kArrayAlignment{64};

void* defaultArrayAllocator(std::size_t bytes) noexcept {
  return ::operator new(bytes, kArrayAlignment, std::nothrow);
}

}  // namespace

std::atomic<SampleStorage::ArrayAllocator> SampleStorage::arrayAllocator{&defaultArrayAllocator};

SampleStorage* SampleStorage::tryCreate(int32_t length) noexcept {
  if (length <= 0) return nullptr;
  auto* record = new (std::nothrow) SampleStorage();
  if (record == nullptr) return nullptr;
  // A replacement allocator must return memory that aligned delete can free; null makes tryCreate
  // give up.
  void* block = arrayAllocator.load()(static_cast<std::size_t>(length) * sizeof(float));
  if (block == nullptr) {
    delete record;
    return nullptr;
  }
  record->samples = static_cast<float*>(block);
  record->length = length;
  // Plain writes suffice: no other thread sees the record yet.
  for (int32_t i = 0; i < length; ++i) record->samples[i] = kUnwritten;
  return record;
}

SampleStorage::~SampleStorage() {
  if (samples != nullptr) ::operator delete(samples, kArrayAlignment);
}
