#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/dispatch.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_file_system.h"
#include "platform/fake/fake_processes.h"
#include "platform/mutex.h"
#include "relay/input_reader.h"
#include "relay/service.h"
#include "tests/relay/relay_databases.h"
#include "tests/relay/relay_fixture.h"
#include "tests/support/poll.h"

namespace stillmoor::relay {
namespace {

// The browser's side of the relay's input: the frames given, then the end.
class GivenInput final : public ByteSource {
public:
    explicit GivenInput(std::string bytes) : bytes_(std::move(bytes)) {}

    std::size_t read(char* into, std::size_t size) override {
        platform::MutexLock lock(mutex_);
        const std::size_t count = std::min(size, bytes_.size() - offset_);
        bytes_.copy(into, count, offset_);
        offset_ += count;
        return count;
    }
    std::size_t bytesRead() const {
        platform::MutexLock lock(mutex_);
        return offset_;
    }
    bool allRead() const { return bytesRead() == bytes_.size(); }

private:
    mutable platform::Mutex mutex_;
    const std::string bytes_;
    std::size_t offset_ GUARDED_BY(mutex_) = 0;
};

// The relay's output to a browser that has stopped reading: a write waits until it reads again.
class StalledOutput final : public ByteSink {
public:
    void write(std::string_view) override {
        platform::MutexLock lock(mutex_);
        ++writesWaiting_;
        while (stalled_) changed_.wait(mutex_);
        --writesWaiting_;
    }
    void stall() {
        platform::MutexLock lock(mutex_);
        stalled_ = true;
    }
    void readAgain() {
        {
            platform::MutexLock lock(mutex_);
            stalled_ = false;
        }
        changed_.notifyAll();
    }
    bool writeWaits() const {
        platform::MutexLock lock(mutex_);
        return writesWaiting_ > 0;
    }

private:
    mutable platform::Mutex mutex_;
    platform::ConditionVariable changed_;
    bool stalled_ GUARDED_BY(mutex_) = false;
    int writesWaiting_ GUARDED_BY(mutex_) = 0;
};

// Reports of a megabyte each: more than the relay reads ahead.
constexpr int kFrames = 60;

class InputReaderTest : public ::testing::Test {
protected:
    InputReaderTest() {
        files_.store(settingsWith("Work", enabledBlock()));
        service_.openDatabases();
        service_.loadServiceSettings();
        service_.buildBrowserString();
        service_.sendBrowserString();
    }

    ~InputReaderTest() override {
        // Nothing is left waiting, or queued, when what the work uses goes.
        output_.readAgain();
        ahead_.close();
        if (reader_.joinable()) reader_.join();
        main_->sync([] {});
    }

    // Holds the main thread in a reply's write, then starts the reader on kFrames browsing reports;
    // true once the reader waits for room or has read everything.
    bool stallOutputAndRead() {
        output_.stall();
        main_->async([this] { service_.sendBrowserString(); });
        if (!testing::pollUntil([this] { return output_.writeWaits(); })) return false;
        reader_ = std::thread([this] {
            readMessagesForever(input_, *main_, service_, ahead_);
            readerDone_ = true;
        });
        return testing::pollUntil([this] { return ahead_.readerWaits() || input_.allRead(); });
    }

    // Each report padded to a megabyte, after its closing quote.
    static std::string browsing() {
        std::string report = R"("stats@a.com")";
        report.resize(1024 * 1024, ' ');
        std::string frames;
        for (int i = 0; i < kFrames; ++i) frames += encodeFrame(report);
        return frames;
    }

    testing::TempRoot root_;
    AgentFiles files_{root_};
    platform::Paths paths_ = root_.paths();
    platform::FakeClock clock_{tuesday(12, 4, 30)};
    platform::ForwardingFileSystem fileSystem_;
    platform::FakeProcesses processes_;
    StalledOutput output_;
    std::ostringstream errors_;
    std::atomic<int> exitStatus_ = -1;
    Service service_{
        {clock_, paths_, fileSystem_, processes_, output_, errors_, [this](int status) { exitStatus_ = status; }}};
    std::unique_ptr<platform::Dispatch> dispatch_ = platform::makeRealDispatch();
    // The relay's main thread.
    std::shared_ptr<platform::SerialQueue> main_ = dispatch_->makeSerialQueue("main");
    GivenInput input_{browsing()};
    MessagesAhead ahead_;
    std::atomic<bool> readerDone_ = false;
    std::thread reader_;
};

// A relay whose browser stopped reading once kept every frame it read meanwhile: hundreds of
// megabytes, and more with every frame.
TEST_F(InputReaderTest, WhileTheOutputIsStalledOnlyAFewMessagesWaitAndTheRestStaysInTheInput) {
    ASSERT_TRUE(stallOutputAndRead());
    // Nothing was handled: all that was read waits on the queue.
    EXPECT_LE(input_.bytesRead(), kMostBytesAhead);
    EXPECT_FALSE(input_.allRead());

    // Read again, the browser is served all it sent, and the end of its input ends the relay.
    output_.readAgain();
    ASSERT_TRUE(testing::pollUntil([this] { return exitStatus_ == 0; }));
    EXPECT_TRUE(readerDone_);
    const auto seconds = files_.browser->run("SELECT SUM(seconds) FROM stats WHERE domain = 'a.com'").scalar();
    EXPECT_EQ(seconds, shared::SqlValue(2.0 * kFrames));
}

TEST_F(InputReaderTest, AReaderWaitingForRoomStopsWhenTheMainLoopEnds) {
    ASSERT_TRUE(stallOutputAndRead());
    ahead_.close();
    EXPECT_TRUE(testing::pollUntil([this] { return readerDone_.load(); }));
    EXPECT_FALSE(input_.allRead());
    EXPECT_EQ(exitStatus_, -1);
}

}  // namespace
}  // namespace stillmoor::relay
