// The message queue and delegates.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "infra/src/infra_delegate.h"
#include "infra/src/infra_msgque.h"
#include "infra/src/infra_thread.h"
#include "infra/tests/infra_test_util.h"

using infra_test::briefly;
using infra_test::waitUntil;

// ---- message queue: a table of steps on one queue ----

namespace {

// Each Op is one action on the queue. Step fields that an op does not use are set to zero or
// false.
enum Op { kSend, kRecvNoWait, kClear, kQuit, kSetSize, kCount, kSize };

struct Step {
  Op op;
  uint32_t message;   // kSend: message; kSetSize: new limit
  uint32_t priority;  // kSend
  bool expect;        // kSend, kRecvNoWait: result
  // expectValue is a signed int so that a kSize step can expect a negative limit such as -5.
  int expectValue;    // kRecvNoWait: the message received; kCount, kSize: the value
};

// sizeLimit goes straight to the CMsgQue constructor; the table uses zero and negative limits as
// well.
struct Scenario {
  const char* name;
  int sizeLimit;
  std::vector<Step> steps;
};

// The table is a function-local static, so it is built once, on the first call.
const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> table = {
      {"fifo order", 10,
       {{kSend, 1, 0, true, 0}, {kSend, 2, 0, true, 0}, {kSend, 3, 0, true, 0}, {kCount, 0, 0, false, 3},
        {kRecvNoWait, 0, 0, true, 1}, {kRecvNoWait, 0, 0, true, 2}, {kRecvNoWait, 0, 0, true, 3},
        {kRecvNoWait, 0, 0, false, 0}, {kCount, 0, 0, false, 0}}},
      {"size limit 2", 2,
       {{kSend, 1, 0, true, 0}, {kSend, 2, 0, true, 0}, {kSend, 3, 0, false, 0}, {kRecvNoWait, 0, 0, true, 1},
        {kSend, 4, 0, true, 0}, {kRecvNoWait, 0, 0, true, 2}, {kRecvNoWait, 0, 0, true, 4}}},
      {"priority 9 accepted, 10 refused", 10,
       {{kSend, 1, 9, true, 0}, {kSend, 2, 10, false, 0}, {kSend, 3, 0xFFFFFFFF, false, 0},
        {kRecvNoWait, 0, 0, true, 1}, {kRecvNoWait, 0, 0, false, 0}}},
      {"priority does not reorder", 10,
       {{kSend, 1, 0, true, 0}, {kSend, 2, 9, true, 0}, {kRecvNoWait, 0, 0, true, 1}, {kRecvNoWait, 0, 0, true, 2}}},
      {"quit refuses sends, queued still received", 10,
       {{kSend, 1, 0, true, 0}, {kSend, 2, 0, true, 0}, {kQuit, 0, 0, false, 0}, {kSend, 3, 0, false, 0},
        {kRecvNoWait, 0, 0, true, 1}, {kRecvNoWait, 0, 0, true, 2}, {kRecvNoWait, 0, 0, false, 0}}},
      {"limit 0 refuses everything", 0, {{kSend, 1, 0, false, 0}, {kCount, 0, 0, false, 0}}},
      {"negative limit refuses everything", -5, {{kSend, 1, 0, false, 0}, {kSize, 0, 0, false, -5}}},
      {"set size", 1,
       {{kSend, 1, 0, true, 0}, {kSend, 2, 0, false, 0}, {kSetSize, 3, 0, false, 0}, {kSize, 0, 0, false, 3},
        {kSend, 2, 0, true, 0}, {kCount, 0, 0, false, 2}}},
      {"clear drops everything", 10,
       {{kSend, 1, 0, true, 0}, {kSend, 2, 0, true, 0}, {kClear, 0, 0, false, 0}, {kCount, 0, 0, false, 0},
        {kRecvNoWait, 0, 0, false, 0}, {kSend, 5, 0, true, 0}, {kRecvNoWait, 0, 0, true, 5}}},
  };
  return table;
}

}  // namespace

// Each scenario gets a fresh queue. The nested SCOPED_TRACE calls label any failed expectation
// with the scenario name and the step index.
TEST(MsgQue, Table) {
  for (const Scenario& s : scenarios()) {
    SCOPED_TRACE(s.name);
    CMsgQue queue(s.sizeLimit);
    int index = 0;
    for (const Step& step : s.steps) {
      SCOPED_TRACE(index++);
      // msg is zeroed for every step, so values from an earlier receive cannot leak into this
      // step's check.
      InfraMessage msg{};
      switch (step.op) {
        case kSend:
          // wParam and lParam are 10 and 100 times the message, so a receive can check that all
          // three fields came from the same send: message 3 travels with 30 and 300.
          EXPECT_EQ(queue.SendMessage(step.message, step.message * 10, step.message * 100, step.priority), step.expect);
          break;
        case kRecvNoWait:
          EXPECT_EQ(queue.RecvMessage(msg, false), step.expect);
          if (step.expect) {
            EXPECT_EQ(msg.message, static_cast<uint32_t>(step.expectValue));
            EXPECT_EQ(msg.wParam, msg.message * 10);
            EXPECT_EQ(msg.lParam, msg.message * 100);
          }
          break;
        case kClear:
          queue.ClearMessage();
          break;
        case kQuit:
          queue.QuitMessage();
          break;
        case kSetSize:
          // kSetSize reuses the message field for the new limit, cast back to int.
          queue.SetMessageSize(static_cast<int>(step.message));
          break;
        case kCount:
          EXPECT_EQ(queue.GetMessageCount(), step.expectValue);
          break;
        case kSize:
          EXPECT_EQ(queue.GetMessageSize(), step.expectValue);
          break;
      }
    }
  }
}

// The clock starts at a 64-bit value whose low 32 bits are 5. The message's 32-bit time field
// keeps only that low part.
TEST(MsgQue, MessageCarriesTheClock) {
  orvane_test::FakeMsClock clock(0x100000005ULL);
  CMsgQue queue(4);
  ASSERT_TRUE(queue.SendMessage(7, 0, 0, 0));
  InfraMessage msg{};
  ASSERT_TRUE(queue.RecvMessage(msg, false));
  EXPECT_EQ(msg.time, 5u);  // low 32 bits
}

// briefly() gives the receiver time to block inside RecvMessage with wait set, so got stays false
// until the send.
TEST(MsgQue, WaitingReceiverBlocksUntilSend) {
  CMsgQue queue(4);
  std::atomic<bool> got{false};
  InfraMessage msg{};
  std::thread receiver([&] {
    got = queue.RecvMessage(msg, true);
  });
  briefly();
  EXPECT_FALSE(got.load());
  ASSERT_TRUE(queue.SendMessage(42, 1, 2, 0));
  receiver.join();
  EXPECT_TRUE(got.load());
  EXPECT_EQ(msg.message, 42u);
}

// The receiver stops on message 999. ClearMessage may drop any of the 200 earlier messages before
// they are received, so only an upper bound on received is checked.
TEST(MsgQue, ClearDoesNotBlockAgainstAWaitingReceiver) {
  CMsgQue queue(8);
  std::atomic<int> received{0};
  std::thread receiver([&] {
    InfraMessage msg{};
    while (queue.RecvMessage(msg, true)) {
      if (msg.message == 999) break;
      ++received;
    }
  });
  for (int round = 0; round < 200; ++round) {
    queue.SendMessage(1, 0, 0, 0);
    queue.ClearMessage();  // races the receiver; must never block
  }
  // The 999 send is retried through waitUntil until the queue accepts it; once it does, the
  // receiver's loop ends and join returns.
  ASSERT_TRUE(waitUntil([&] { return queue.SendMessage(999, 0, 0, 0); }));
  receiver.join();
  EXPECT_LE(received.load(), 200);
}

TEST(MsgQue, ManySendersAndReceivers) {
  // The limit of one million is far above the 6000 messages sent, so no send is refused for a full
  // queue. Each receiver takes exactly 2000, so all 6000 messages of value 1 are consumed and sum
  // to 6000.
  CMsgQue queue(1000000);
  constexpr int kPerSender = 2000;
  std::atomic<int> sum{0};
  std::vector<std::thread> threads;
  for (int s = 0; s < 3; ++s) {
    threads.emplace_back([&] {
      // ASSERT_TRUE inside the lambda returns only from that lambda, ending this sender thread,
      // not the test.
      for (int i = 0; i < kPerSender; ++i) ASSERT_TRUE(queue.SendMessage(1, 0, 0, 0));
    });
  }
  for (int r = 0; r < 3; ++r) {
    threads.emplace_back([&] {
      InfraMessage msg{};
      for (int i = 0; i < kPerSender; ++i) {
        ASSERT_TRUE(queue.RecvMessage(msg, true));
        sum += static_cast<int>(msg.message);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(sum.load(), 3 * kPerSender);
  EXPECT_EQ(queue.GetMessageCount(), 0);
}

namespace {
// The third constructor argument is 16 here and 0 in NoQueueThread; the test below shows the queue
// calls fail when it is 0.
class QueueThread : public CThread {
 public:
  QueueThread() : CThread("Queued", 64, 16, 0) {}
  // Destroying the thread in the derived destructor ends the body before the handled and quitSeen
  // members are destroyed.
  ~QueueThread() override { DestroyThread(true); }
  void ThreadProc() override {
    InfraMessage msg{};
    while (RecvMessage(msg, true)) {  // until message 205
      // Breaking on the quit message ends the body, which lets DestroyThread(true) return.
      if (msg.message == INFRA_MSG_QUIT) {
        quitSeen = true;
        break;
      }
      ++handled;
    }
  }
  std::atomic<int> handled{0};
  std::atomic<bool> quitSeen{false};
};

class NoQueueThread : public CThread {
 public:
  NoQueueThread() : CThread("NoQueue", 64, 0, 0) {}
  void ThreadProc() override {}
};
}  // namespace

// Waiting for handled to reach 2 before destroying shows both messages were handled, not dropped.
TEST(MsgQue, ThreadWithQueueGetsQuitMessageOnDestroy) {
  QueueThread t;
  ASSERT_TRUE(t.CreateThread());
  EXPECT_TRUE(t.SendMessage(1, 0, 0, 0));
  EXPECT_TRUE(t.SendMessage(2, 0, 0, 0));
  ASSERT_TRUE(waitUntil([&] { return t.handled.load() == 2; }));
  t.DestroyThread(true);  // sends 205; the body leaves its loop
  EXPECT_TRUE(t.quitSeen.load());
  // The body consumed the quit message, so the queue is empty afterwards.
  EXPECT_EQ(t.GetMessageCount(), 0);

  // This thread is never started. Its send and receive fail, its count reads zero, and
  // ClearMessage and QuitMessage are still safe to call.
  NoQueueThread n;
  InfraMessage msg{};
  EXPECT_FALSE(n.SendMessage(1, 0, 0, 0));
  EXPECT_FALSE(n.RecvMessage(msg, true));
  EXPECT_EQ(n.GetMessageCount(), 0);
  n.ClearMessage();
  n.QuitMessage();
}

// ---- delegates ----

namespace {
// Target records each call, so a test can check both the return value and that the bound object
// itself was the one called.
class Target {
 public:
  int Times(int p) {
    lastParam = p;
    ++calls;
    return p * factor;
  }
  int ConstPlus(int p) const { return p + factor; }
  int factor = 3;
  int lastParam = 0;
  int calls = 0;
};

class Derived : public Target {};

int plainDouble(int p) { return 2 * p; }
}  // namespace

// Bind takes the member pointer and the object in either order, a const member on a const object,
// and a derived object through a base member. Times returns p * factor: 7 * 3 = 21, and with
// factor 5, 2 * 5 = 10.
TEST(Delegate, BoundMemberFunction) {
  Target target;
  CDelegate d = CDelegate::Bind(&Target::Times, &target);
  EXPECT_EQ(d.GetKind(), CDelegate::kMember);
  EXPECT_EQ(d.GetObject(), &target);
  EXPECT_EQ(d.Invoke(7), 21);
  EXPECT_EQ(target.lastParam, 7);
  EXPECT_EQ(target.calls, 1);

  CDelegate reversed = CDelegate::Bind(&target, &Target::Times);
  EXPECT_EQ(reversed.Invoke(2), 6);

  const Target constTarget;
  EXPECT_EQ(CDelegate::Bind(&Target::ConstPlus, &constTarget).Invoke(4), 7);

  Derived derived;
  derived.factor = 5;
  EXPECT_EQ(CDelegate::Bind(&Target::Times, &derived).Invoke(2), 10);
}

// After b = a, both delegates call the same target, and calls counts the calls made through b.
// Self-assignment must leave b bound, as 1 * 3 = 3 and calls reaching 2 show.
TEST(Delegate, CopyAndSelfAssignment) {
  Target target;
  CDelegate a = CDelegate::Bind(&Target::Times, &target);
  CDelegate b;
  b = a;
  EXPECT_EQ(b.GetKind(), CDelegate::kMember);
  EXPECT_EQ(b.Invoke(5), 15);
  EXPECT_EQ(target.calls, 1);
  CDelegate& alias = b;
  b = alias;  // changes nothing
  EXPECT_EQ(b.Invoke(1), 3);
  EXPECT_EQ(target.calls, 2);
}

// An empty delegate returns 0 from Invoke without calling anything. Binding a null function
// pointer or a null object gives an empty delegate.
TEST(Delegate, EmptyAndPlainFunction) {
  CDelegate empty;
  EXPECT_EQ(empty.GetKind(), CDelegate::kEmpty);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.Invoke(9), 0);  // does nothing

  CDelegate plain(&plainDouble);
  EXPECT_EQ(plain.GetKind(), CDelegate::kFunction);
  EXPECT_EQ(plain.Invoke(21), 42);

  EXPECT_TRUE(CDelegate(static_cast<CDelegate::Function>(nullptr)).IsEmpty());
  EXPECT_TRUE(CDelegate::Bind(&Target::Times, static_cast<Target*>(nullptr)).IsEmpty());
  EXPECT_EQ(CDelegate::Bind(&Target::Times, static_cast<Target*>(nullptr)).Invoke(1), 0);
}
