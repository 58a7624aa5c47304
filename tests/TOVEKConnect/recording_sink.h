/*
 * RecordingSink turns each status, progress and done report into one string in events, and the
 * free functions Status, Progress and Done build the same strings, so a test can compare events
 * with an expected list.
 */
#pragma once
// Collects a programming run's reports as text lines, in the order the run made them.
#include <string>
#include <vector>

#include "TOVEKConnect/programming_sequence.h"

class RecordingSink : public IProgrammingSink {
public:
    void QueueStatus(const std::string& text) override { events.push_back("status " + text); }
    void QueueProgress(int index, int count) override {
        events.push_back("progress " + std::to_string(index) + "/" + std::to_string(count));
    }
    void QueueDone(int result, const std::string& message) override {
        events.push_back("done " + std::to_string(result) + " " + message);
        ++done_count;
    }
    std::vector<std::string> events;
    // Counts QueueDone calls, so a test can see whether a run ended more than once.
    int done_count = 0;
};

inline std::string Status(const std::string& text) {
    return "status " + text;
}
inline std::string Progress(int i, int n) {
    return "progress " + std::to_string(i) + "/" + std::to_string(n);
}
inline std::string Done(int result, const std::string& message) {
    return "done " + std::to_string(result) + " " + message;
}
