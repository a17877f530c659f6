// SPDX-License-Identifier: Apache-2.0
// Running out of memory while a kept string or the host's string is filled:
// the helpers behind the exports leave that string empty and say so instead of
// letting the exception out. The exports fill std::string; here the same
// helpers fill a string whose allocator can be told to fail.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>

#include "interface/cached_text.h"

namespace {

bool failAllocations = false;

template <class T>
struct FailingAllocator {
    using value_type = T;
    FailingAllocator() = default;
    template <class U>
    FailingAllocator(const FailingAllocator<U>&) {}
    T* allocate(size_t n) {
        if (failAllocations) throw std::bad_alloc();
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
    template <class U>
    bool operator==(const FailingAllocator<U>&) const {
        return true;
    }
};

using FailingString = std::basic_string<char, std::char_traits<char>, FailingAllocator<char>>;

// Longer than any string kept inside the object itself.
const std::string LONG_TEXT(64, 'L');

class CachedText : public testing::Test {
  protected:
    void TearDown() override { failAllocations = false; }
};

TEST_F(CachedText, AssignLeavesStringEmptyWhenStorageRunsOut) {
    FailingString kept("earlier content, long enough to live on the heap");
    failAllocations = true;
    EXPECT_FALSE(flent::sizes::AssignText(kept, LONG_TEXT.data(), LONG_TEXT.size()));
    EXPECT_TRUE(kept.empty());
    failAllocations = false;
    EXPECT_TRUE(flent::sizes::AssignText(kept, LONG_TEXT.data(), LONG_TEXT.size()));
    EXPECT_EQ(std::string(kept.data(), kept.size()), LONG_TEXT);
}

TEST_F(CachedText, CopyLeavesHostStringEmptyWhenStorageRunsOut) {
    FailingString host("old");
    failAllocations = true;
    EXPECT_FALSE(flent::sizes::CopyText(host, LONG_TEXT));
    EXPECT_TRUE(host.empty()) << "no stale content is left behind";
}

TEST_F(CachedText, CopyOntoItselfChangesNothing) {
    FailingString kept(LONG_TEXT.data(), LONG_TEXT.size());
    failAllocations = true;
    EXPECT_TRUE(flent::sizes::CopyText(kept, kept));
    EXPECT_EQ(std::string(kept.data(), kept.size()), LONG_TEXT);
}

}  // namespace
