// One task per speaker, all at once, joined before the call returns.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "QVRConnect/ForEachAtOnce.h"

namespace {

// networked is read only by the predicates that the later tests pass; ran_on records which thread
// ran the call on the item.
struct Item {
    int value = 0;
    bool networked = true;
    int result = 0;
    std::thread::id ran_on;
};

// Values run from 1 to count, so the item at index i has value i + 1; Items(4) gives 1, 2, 3, 4.
std::vector<Item> Items(int count) {
    std::vector<Item> items(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        items[static_cast<std::size_t>(i)].value = i + 1;
    return items;
}

TEST(ForEachAtOnceTest, EveryItemHasRunOnceWhenTheCallReturns) {
    std::vector<Item> items = Items(6);
    // With no predicate, every item is expected to run on a thread other than the caller's.
    const auto failures = ForEachAtOnce(items, [](Item& item) {
        item.result += item.value * 10;
        item.ran_on = std::this_thread::get_id();
    });
    // The result has one exception slot per item, in item order, and the slot is empty where the
    // call returned normally.
    ASSERT_EQ(failures.size(), items.size());
    for (const Item& item : items) {
        EXPECT_EQ(item.result, item.value * 10);
        EXPECT_NE(item.ran_on, std::this_thread::get_id());
    }
    for (const auto& failure : failures)
        EXPECT_FALSE(failure);
}

// Each call waits until every call has started: run one after the other, the first would wait
// in vain.
TEST(ForEachAtOnceTest, TheItemsRunAtTheSameTime) {
    constexpr int kCount = 8;
    std::vector<Item> items = Items(kCount);
    std::mutex mutex;
    std::condition_variable cv;
    int started = 0;
    ForEachAtOnce(items, [&](Item& item) {
        std::unique_lock lock(mutex);
        ++started;
        cv.notify_all();
        // wait_for with a predicate returns false only if the 10 seconds run out first, giving -1;
        // run one after the other, the first call would wait until timeout while started stayed 1.
        item.result = cv.wait_for(lock, std::chrono::seconds(10), [&] { return started == kCount; }) ? 1 : -1;
    });
    for (const Item& item : items)
        EXPECT_EQ(item.result, 1) << "item " << item.value << " ran before the others started";
}

TEST(ForEachAtOnceTest, AnItemThatNeedsNoThreadRunsOnTheCallingThreadInItsTurn) {
    std::vector<Item> items = Items(4);
    // Items with values 1 and 3 make the predicate return false, so they must run on the calling
    // thread.
    items[0].networked = false;
    items[2].networked = false;
    std::vector<int> calling_thread_order;
    ForEachAtOnce(
        items,
        [&](Item& item) {
            item.ran_on = std::this_thread::get_id();
            if (!item.networked)
                calling_thread_order.push_back(item.value);  // only the calling thread writes
        },
        [](const Item& item) { return item.networked; });
    EXPECT_EQ(items[0].ran_on, std::this_thread::get_id());
    EXPECT_NE(items[1].ran_on, std::this_thread::get_id());
    EXPECT_EQ(items[2].ran_on, std::this_thread::get_id());
    EXPECT_NE(items[3].ran_on, std::this_thread::get_id());
    // {1, 3} shows that the calling thread ran its items in item order; no lock is needed because
    // no worker pushes to this vector.
    EXPECT_EQ(calling_thread_order, (std::vector<int>{1, 3}));
}

TEST(ForEachAtOnceTest, WhatACallThrowsIsKeptForItsItemAndTheOthersStillRun) {
    std::vector<Item> items = Items(4);
    items[1].networked = false;  // thrown on the calling thread too
    const auto failures = ForEachAtOnce(
        items,
        [](Item& item) {
            // Value 2 is at index 1 and runs on the calling thread, value 3 is at index 2 and runs
            // on a worker, so both paths must capture their exception.
            if (item.value == 2 || item.value == 3)
                throw std::runtime_error("item " + std::to_string(item.value));
            item.result = 1;
        },
        [](const Item& item) { return item.networked; });
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_FALSE(failures[0]);
    EXPECT_FALSE(failures[3]);
    for (std::size_t i : {std::size_t{1}, std::size_t{2}}) {
        ASSERT_TRUE(failures[i]);
        try {
            std::rethrow_exception(failures[i]);
        } catch (const std::runtime_error& e) {
            // Slot i holds the exception of the item whose value is i + 1, so the message matches
            // that value.
            EXPECT_EQ(std::string(e.what()), "item " + std::to_string(i + 1));
        }
    }
    EXPECT_EQ(items[0].result, 1);
    EXPECT_EQ(items[3].result, 1);
}

}  // namespace
