// Work handed from worker threads to a window through its link: it runs on the GUI thread
// while the window is there, and a window that is closed or destroyed before the work is
// delivered is never touched (run under AddressSanitizer and ThreadSanitizer too).
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/event.h>
#include <wx/thread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QVRConnect/ThreadToWindow.h"

namespace {

// Stands in for a window: an event handler that owns its link, like every window does.
class FakeWindow : public wxEvtHandler {
public:
    std::vector<std::string> seen;  // GUI thread only
    ThreadToWindow to_window{this};
};

void DeliverQueued() {
    wxAppConsole::GetInstance()->ProcessPendingEvents();
}

TEST(ThreadToWindow, WorkPostedByAWorkerRunsOnTheGuiThreadInOrder) {
    FakeWindow window;
    const WindowLink link = window.to_window.Link();
    std::vector<bool> on_main;
    std::thread worker([link, &window, &on_main] {
        for (int i = 0; i < 3; ++i)
            link.Post([&window, &on_main, i] {
                on_main.push_back(wxThread::IsMain());
                window.seen.push_back("work " + std::to_string(i));
            });
    });
    worker.join();
    EXPECT_TRUE(window.seen.empty()) << "nothing runs before the GUI thread handles its queue";
    DeliverQueued();
    EXPECT_EQ(window.seen, (std::vector<std::string>{"work 0", "work 1", "work 2"}));
    EXPECT_EQ(on_main, (std::vector<bool>{true, true, true}));
}

// The window goes (or stops listening) between the post and the delivery, or before the post:
// the work never runs, and what it captured is released all the same.
TEST(ThreadToWindow, AWindowGoneBeforeDeliveryIsNeverTouched) {
    enum class Ending { DestroyedAfterPost, ClosedAfterPost, DestroyedBeforePost, NoWindow };
    const struct {
        const char* name;
        Ending ending;
    } cases[] = {
        {"window destroyed with the work queued", Ending::DestroyedAfterPost},
        {"link closed with the work queued", Ending::ClosedAfterPost},
        {"window destroyed before the post", Ending::DestroyedBeforePost},
        {"a link that leads nowhere", Ending::NoWindow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = std::make_unique<FakeWindow>();
        FakeWindow* raw = window.get();
        WindowLink link = c.ending == Ending::NoWindow ? WindowLink() : window->to_window.Link();
        auto captured = std::make_shared<int>(7);
        std::weak_ptr<int> watch = captured;
        std::atomic<bool> ran{false};
        auto post = [&] {
            std::thread worker([link, raw, &ran, captured = std::move(captured)]() mutable {
                link.Post([raw, &ran, captured] {
                    ran = true;
                    raw->seen.push_back("touched");  // a use after free if it ever ran late
                });
                captured.reset();
            });
            worker.join();
        };
        switch (c.ending) {
            case Ending::DestroyedAfterPost:
                post();
                window.reset();
                break;
            case Ending::ClosedAfterPost:
                post();
                window->to_window.Close();
                break;
            case Ending::DestroyedBeforePost:
                window.reset();
                post();
                break;
            case Ending::NoWindow:
                post();
                break;
        }
        DeliverQueued();
        EXPECT_FALSE(ran.load());
        EXPECT_FALSE(link.IsOpen());
        if (window) {
            EXPECT_TRUE(window->seen.empty());
            window.reset();
        }
        EXPECT_TRUE(watch.expired()) << "the work and what it captured are released";
    }
}

TEST(ThreadToWindow, AnEventQueuedThroughAClosedLinkIsDeletedUndelivered) {
    FakeWindow window;
    int delivered = 0;
    window.Bind(wxEVT_THREAD, [&](wxThreadEvent&) { ++delivered; });
    const WindowLink link = window.to_window.Link();
    std::thread([link] { link.Queue(new wxThreadEvent()); }).join();
    DeliverQueued();
    EXPECT_EQ(delivered, 1);
    window.to_window.Close();
    std::thread([link] { link.Queue(new wxThreadEvent()); }).join();
    DeliverQueued();
    EXPECT_EQ(delivered, 1);
}

// Workers keep posting while the GUI thread destroys windows under them: every post either
// reaches a window that is still there or is dropped.
TEST(ThreadToWindow, PostsRacingTheWindowsDestructionTouchNothingGone) {
    constexpr int rounds = 50;
    std::atomic<int> ran{0};
    for (int round = 0; round < rounds; ++round) {
        auto window = std::make_unique<FakeWindow>();
        FakeWindow* raw = window.get();
        const WindowLink link = window->to_window.Link();
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        for (int w = 0; w < 2; ++w)
            workers.emplace_back([link, raw, &ran, &stop] {
                for (int i = 0; i < 200 && !stop; ++i)
                    link.Post([raw, &ran] {
                        raw->seen.push_back("x");
                        ++ran;
                    });
            });
        DeliverQueued();
        window.reset();
        stop = true;
        for (std::thread& t : workers)
            t.join();
        DeliverQueued();
    }
    SUCCEED() << ran.load() << " posts ran before their windows went";
}

}  // namespace
