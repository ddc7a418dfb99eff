// CArrayTemplate.h: the growable pointer array that serves as every list's store.
//
// Elements occupy slots 0 to count - 1 of a buffer that only grows. Growth makes room for
// the new element and a step of spare slots: the array's growth step when it is set,
// otherwise an eighth of the count, at least 4 and at most 1024. From an empty array the
// capacities are 5, 10, 15, ... 40, 46, 52, 59, ...; from a count of 8192 on, each growth
// adds 1025. The array holds bare elements and never frees what they point to.

#ifndef SERVERLISTCENTER_STORE_CARRAYTEMPLATE_H
#define SERVERLISTCENTER_STORE_CARRAYTEMPLATE_H

#include <cstdint>
#include <limits>

#include "platform/Platform.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArrayTemplate : public CObject {
 public:
  CArrayTemplate() = default;
  ~CArrayTemplate() override { delete[] data_; }

  int32_t GetCount() const { return count_; }
  int32_t GetCapacity() const { return capacity_; }

  // The element at index. Raises CInvalidArgException unless 0 <= index < count.
  TYPE GetAt(int32_t index) const {
    if (index < 0 || index >= count_) {
      throw CInvalidArgException("CArrayTemplate::GetAt index out of range");
    }
    return data_[index];
  }

  // Appends element and returns its index. Growth may throw std::bad_alloc, leaving the
  // array unchanged.
  int32_t Add(ARG_TYPE element) {
    const int32_t count = count_;
    if (count < 0 || count == std::numeric_limits<int32_t>::max()) {
      throw CInvalidArgException("CArrayTemplate::Add count out of range");
    }
    if (count + 1 > capacity_) Reallocate(GrownCapacity(capacity_, count + 1));
    data_[count] = element;
    count_ = count + 1;
    return count;
  }

  // Removes the element at index and moves every later element down one slot. Raises
  // CInvalidArgException unless index >= 0 and index + 1 <= count.
  void RemoveAt(int32_t index) {
    if (index < 0 || index >= count_) {
      throw CInvalidArgException("CArrayTemplate::RemoveAt index out of range");
    }
    for (int32_t i = index; i + 1 < count_; ++i) data_[i] = data_[i + 1];
    --count_;
  }

  // Empties the array. The buffer and its capacity stay; the elements' targets are not
  // freed.
  void RemoveAll() {
    if (count_ > 0) {
      for (int32_t i = 0; i < count_; ++i) data_[i] = TYPE();
      count_ = 0;
    }
  }

  // Makes sure that the next `additional` Adds cannot fail, by growing now to the
  // capacity that those Adds would reach one by one. Throws std::bad_alloc, leaving the
  // array unchanged, when memory is short.
  void ReserveForAdds(int32_t additional) {
    if (additional <= 0) return;
    if (count_ > std::numeric_limits<int32_t>::max() - additional) {
      throw CInvalidArgException("CArrayTemplate::ReserveForAdds count out of range");
    }
    const int32_t target = count_ + additional;
    if (target > capacity_) Reallocate(GrownCapacity(capacity_, target));
  }

 private:
  // The capacity that growth reaches, from capacity, by the time `needed` slots are used.
  int32_t GrownCapacity(int32_t capacity, int32_t needed) const {
    while (needed > capacity) {
      // Growth happens when the array is full, so the count then equals the capacity.
      int32_t step = growStep_;
      if (step == 0) {
        step = capacity / 8;
        if (step < 4) step = 4;
        if (step > 1024) step = 1024;
      }
      if (capacity > std::numeric_limits<int32_t>::max() - 1 - step) {
        throw CInvalidArgException("CArrayTemplate capacity out of range");
      }
      capacity += 1 + step;
    }
    return capacity;
  }

  void Reallocate(int32_t capacity) {
    TYPE* data = new TYPE[static_cast<size_t>(capacity)]();
    for (int32_t i = 0; i < count_; ++i) data[i] = data_[i];
    delete[] data_;
    data_ = data;
    capacity_ = capacity;
  }

  TYPE* data_ = nullptr;  // element slots; null until the first growth
  int32_t capacity_ = 0;  // slots in the buffer
  // Growth step; 0 selects the automatic step. Nothing here sets it: it stays so that the
  // array keeps the four fields of the platform's array, in their order.
  int32_t growStep_ = 0;
  int32_t count_ = 0;  // slots in use, 0 to capacity_
};

#endif  // SERVERLISTCENTER_STORE_CARRAYTEMPLATE_H
