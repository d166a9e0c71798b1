// Keys offered to the registry before the window gets them (KeyRouter.h), with a stand-in for
// the registry's calls: order, consumed keys, the deadline, a call that cannot be made, and the
// registry going away.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <keel/accessibility/KeyRouter.h>

namespace {

using namespace keel;
using namespace std::chrono_literals;

struct TRegistry {
    std::vector<std::uint32_t> Asked;  // keysyms, in the order the calls went
    std::uint32_t NextSerial = 100;
    bool Refuse = false;               // the call cannot be sent
};

class KeyRouter : public ::testing::Test {
protected:
    TKeyRouter::TSend Send() {
        return [this](const TAccessibleKey& Key) -> std::uint32_t {
            if (Registry.Refuse) return 0;
            Registry.Asked.push_back(Key.Keysym);
            return ++Registry.NextSerial;
        };
    }
    void Route(TKeyRouter& Router, std::uint32_t Keysym) {
        TAccessibleKey Key;
        Key.Keysym = Keysym;
        Router.Route(Key, [this, Keysym] { Delivered.push_back(Keysym); });
    }
    // Runs the loop until Done, for at most five seconds.
    template <typename F>
    bool RunUntil(F Done) {
        auto Limit = TEventLoop::TClock::now() + 5s;
        while (!Done() && TEventLoop::TClock::now() < Limit) Loop.RunOnce(Limit);
        return Done();
    }

    TEventLoop Loop;
    TRegistry Registry;
    std::vector<std::uint32_t> Delivered;
};

TEST_F(KeyRouter, OneCallAtATimeKeysInOrderConsumedOnesDropped) {
    TKeyRouter Router(Loop, Send());
    Route(Router, 'a');
    Route(Router, 'b');
    Route(Router, 'c');
    EXPECT_EQ(Registry.Asked, (std::vector<std::uint32_t>{'a'}));  // b and c wait for a's answer
    EXPECT_EQ(Router.Queued(), 3u);

    EXPECT_TRUE(Router.Answered(Router.Outstanding(), false));
    EXPECT_TRUE(Delivered.empty());  // from the loop, not from inside the answer
    ASSERT_TRUE(RunUntil([&] { return Registry.Asked.size() == 2; }));
    EXPECT_EQ(Delivered, (std::vector<std::uint32_t>{'a'}));

    EXPECT_TRUE(Router.Answered(Router.Outstanding(), true));  // b is a screen reader's command
    ASSERT_TRUE(RunUntil([&] { return Registry.Asked.size() == 3; }));
    EXPECT_TRUE(Router.Answered(Router.Outstanding(), false));
    ASSERT_TRUE(RunUntil([&] { return Router.Queued() == 0; }));
    EXPECT_EQ(Delivered, (std::vector<std::uint32_t>{'a', 'c'}));
    EXPECT_EQ(Registry.Asked, (std::vector<std::uint32_t>{'a', 'b', 'c'}));
    EXPECT_FALSE(Router.Answered(0, false));
}

TEST_F(KeyRouter, ARegistryThatDoesNotAnswerIsPassedByAfterTheDeadline) {
    TKeyRouter Router(Loop, Send(), 30ms);
    auto Start = TEventLoop::TClock::now();
    Route(Router, 'a');
    Route(Router, 'b');
    std::uint32_t Late = Router.Outstanding();
    ASSERT_TRUE(RunUntil([&] { return Delivered.size() == 2; }));
    EXPECT_GE(TEventLoop::TClock::now() - Start, 30ms);
    EXPECT_EQ(Delivered, (std::vector<std::uint32_t>{'a', 'b'}));
    // Both went on at the first deadline: b was not asked about, to wait a deadline again.
    EXPECT_EQ(Registry.Asked, (std::vector<std::uint32_t>{'a'}));
    // The late answer is for no key now; the next key is asked about again.
    EXPECT_FALSE(Router.Answered(Late, true));
    Route(Router, 'c');
    EXPECT_EQ(Registry.Asked, (std::vector<std::uint32_t>{'a', 'c'}));
    EXPECT_TRUE(Router.Answered(Router.Outstanding(), false));
    ASSERT_TRUE(RunUntil([&] { return Delivered.size() == 3; }));
}

TEST_F(KeyRouter, AKeyThatCannotBeOfferedIsDeliveredAtOnce) {
    TKeyRouter Router(Loop, Send());
    Registry.Refuse = true;
    Route(Router, 'a');
    EXPECT_EQ(Delivered, (std::vector<std::uint32_t>{'a'}));
    EXPECT_EQ(Router.Queued(), 0u);
    EXPECT_EQ(Router.Outstanding(), 0u);
}

TEST_F(KeyRouter, ReleasedKeysGoOnFromTheLoopInOrder) {
    TKeyRouter Router(Loop, Send());
    Route(Router, 'a');
    Route(Router, 'b');
    Router.Release();  // the registry went
    Registry.Refuse = true;
    Route(Router, 'c');  // behind those still queued, not before them
    EXPECT_TRUE(Delivered.empty());
    ASSERT_TRUE(RunUntil([&] { return Delivered.size() == 3; }));
    EXPECT_EQ(Delivered, (std::vector<std::uint32_t>{'a', 'b', 'c'}));
}

TEST_F(KeyRouter, KeysQueuedWhenTheRouterGoesAreNeverDelivered) {
    {
        TKeyRouter Router(Loop, Send(), 10ms);
        Route(Router, 'a');
        Route(Router, 'b');
        Router.Answered(Router.Outstanding(), false);
    }
    // Neither the answer's delivery nor a deadline is left in the loop.
    EXPECT_FALSE(Loop.NextTimer().has_value());
    EXPECT_TRUE(Delivered.empty());
}

}  // namespace
