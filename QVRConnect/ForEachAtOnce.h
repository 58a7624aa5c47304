#pragma once
// One task per speaker, all at once: the window asks every speaker the same thing on a thread
// per speaker and waits for all of them, so that speakers that stay silent cost one time-out
// together instead of one each. The calling thread waits (it runs no event loop meanwhile).
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "QVRConnect/ScopeExit.h"

// Runs `work(item)` for every item of `items`, each on a thread of its own, and returns once
// every one has ended. A call touches its own item and nothing that another call touches; the
// caller reads the items again after the return.
//
// An item for which `own_thread(item)` is false (a simulated speaker, which answers at once)
// runs on the calling thread in its turn, and so does an item whose thread the system refuses
// (it then costs its own wait). What `work` throws is kept for its item: the result has one
// entry per item, null for an item whose call ended normally.
template <class Item, class Work, class OwnThread>
std::vector<std::exception_ptr> ForEachAtOnce(std::vector<Item>& items, Work work, OwnThread own_thread) {
    std::vector<std::exception_ptr> errors(items.size());
    auto run = [&items, &errors, &work](std::size_t i) {
        try {
            work(items[i]);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    {
        std::vector<std::thread> threads;
        // Every thread started is joined before the results are read, also when something
        // below throws.
        const ScopeExit join([&threads] {
            for (std::thread& t : threads)
                t.join();
        });
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!own_thread(static_cast<const Item&>(items[i]))) {
                run(i);
                continue;
            }
            try {
                threads.emplace_back(run, i);
            } catch (const std::system_error&) {
                run(i);  // no thread to be had: this one costs its own wait
            }
        }
    }
    return errors;
}

// The same with every item on a thread of its own.
template <class Item, class Work>
std::vector<std::exception_ptr> ForEachAtOnce(std::vector<Item>& items, Work work) {
    return ForEachAtOnce(items, std::move(work), [](const Item&) { return true; });
}
