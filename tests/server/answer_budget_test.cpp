// tests/server/answer_budget_test.cpp
// The answer budget without sockets: what it admits, what it refuses, and what it expects an
// answer to need.
#include "server/answer_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include "server/answer.h"
#include "server/long_work.h"

namespace {

constexpr size_t kLimit = size_t{1} << 20;
constexpr size_t kSmall = CAnswerBudget::kSmallAnswerBytes;
constexpr int kWorkers = 2;
constexpr size_t kBig = kSmall + 1;

ParsedRequest Request(RequestPath target, int connections = 5) {
  ParsedRequest request;
  request.target = target;
  request.connections = connections;
  return request;
}

TEST(AnswerBudget, AdmitsUpToTheLimitAndNotPastIt) {
  // Big answers end at the limit; small ones have a quarter of it more.
  struct Case { const char* name; size_t pending, asked; bool admitted; };
  const Case cases[] = {
      {"big, just fits", kLimit - kBig, kBig, true},
      {"big, a byte over", kLimit - kBig + 1, kBig, false},
      {"small, within the limit", kLimit - kSmall, kSmall, true},
      {"small, in its own room", kLimit, kSmall, true},
      {"small, fills its own room", kLimit + kLimit / 4 - kSmall, kSmall, true},
      {"small, a byte past its own room", kLimit + kLimit / 4 - kSmall + 1, kSmall, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAnswerBudget budget(kLimit, kWorkers);
    budget.Hold(c.pending);
    EXPECT_EQ(c.admitted, budget.MayAdmit(c.asked));
  }
}

TEST(AnswerBudget, OneAnswerAlwaysGoesWhenNothingIsPending) {
  CAnswerBudget budget(kLimit, kWorkers);
  EXPECT_TRUE(budget.MayAdmit(10 * kLimit));
  CAnswerBudget none(0, kWorkers);
  EXPECT_TRUE(none.MayAdmit(kSmall));
  none.Reserve(kSmall);
  EXPECT_FALSE(none.MayAdmit(1));
}

TEST(AnswerBudget, BuildsNoMoreBigAnswersAtOnceThanAllowedWhateverTheRoom) {
  CAnswerBudget budget(100 * kLimit, kWorkers);
  for (int built = 0; built < kWorkers; ++built) {
    ASSERT_TRUE(budget.MayAdmit(kBig));
    budget.Reserve(kBig);
  }
  EXPECT_FALSE(budget.MayAdmit(kBig));
  EXPECT_TRUE(budget.MayAdmit(kSmall));  // small ones never wait behind big ones
  budget.Unreserve(kBig);
  EXPECT_TRUE(budget.MayAdmit(kBig));
}

TEST(AnswerBudget, ReleasedMemoryIsRoomAgain) {
  CAnswerBudget budget(kLimit, kWorkers);
  budget.Reserve(kLimit / 2);
  budget.Hold(kLimit / 2);
  EXPECT_EQ(kLimit, budget.PendingBytes());
  EXPECT_FALSE(budget.MayAdmit(kBig));
  budget.Unreserve(kLimit / 2);  // the answer came back...
  EXPECT_TRUE(budget.MayAdmit(kBig));
  budget.Release(kLimit / 2);    // ...and was sent
  EXPECT_EQ(0u, budget.PendingBytes());
  EXPECT_TRUE(budget.MayAdmit(kLimit));
}

TEST(AnswerBudget, RefusesOnlyAfterTheWaitAndOnlyForWantOfMemory) {
  using Clock = CAnswerBudget::Clock;
  const Clock::time_point held = Clock::time_point() + std::chrono::hours(1);
  const Clock::time_point early = held + CAnswerBudget::kMaxMemoryWait - std::chrono::milliseconds(1);
  const Clock::time_point due = held + CAnswerBudget::kMaxMemoryWait;
  EXPECT_EQ(due, CAnswerBudget::RefusalDue(held));

  CAnswerBudget full(kLimit, kWorkers);
  full.Hold(kLimit);
  EXPECT_FALSE(full.ShouldRefuse(kSmall, held, early));
  EXPECT_TRUE(full.ShouldRefuse(kSmall, held, due));
  EXPECT_FALSE(full.ShouldRefuse(kBig, held, early));
  EXPECT_TRUE(full.ShouldRefuse(kBig, held, due));

  // Room enough, but every worker busy with a big answer: it waits for a worker, not for memory.
  CAnswerBudget busy(100 * kLimit, kWorkers);
  for (int built = 0; built < kWorkers; ++built) busy.Reserve(kBig);
  EXPECT_FALSE(busy.MayAdmit(kBig));
  EXPECT_FALSE(busy.ShouldRefuse(kBig, held, due + std::chrono::hours(1)));
}

TEST(AnswerBudget, ExpectsBytesByPathAndConnectionsAsked) {
  CAnswerBudget budget(kLimit, kWorkers);
  const size_t page = budget.ExpectedBytes(Request(RequestPath::kMainPage));
  const size_t one = budget.ExpectedBytes(Request(RequestPath::kSearch, 1));
  const size_t two = budget.ExpectedBytes(Request(RequestPath::kSearch, 2));
  const size_t perConnection = two - one;
  EXPECT_GT(perConnection, 0u);
  EXPECT_GT(one, perConnection);  // the frame of the answer costs too
  EXPECT_EQ(one, budget.ExpectedBytes(Request(RequestPath::kSearchPage, 1)));
  EXPECT_EQ(one - perConnection, budget.ExpectedBytes(Request(RequestPath::kSearch, -3)));
  // No more connections are listed than there are minutes in a day, and one.
  EXPECT_EQ(budget.ExpectedBytes(Request(RequestPath::kSearch, 1441)),
            budget.ExpectedBytes(Request(RequestPath::kSearch, 100000)));
  EXPECT_LT(budget.ExpectedBytes(Request(RequestPath::kSearch, 1440)),
            budget.ExpectedBytes(Request(RequestPath::kSearch, 1441)));
  EXPECT_EQ(page, budget.ExpectedBytes(Request(RequestPath::kStationPage)));

  budget.Learn(RequestPath::kMainPage, 5, page, 1234);
  EXPECT_EQ(1234u, budget.ExpectedBytes(Request(RequestPath::kMainPage)));
}

TEST(AnswerBudget, SearchEstimateRisesAtOnceAndFallsSlowly) {
  CAnswerBudget budget(kLimit, kWorkers);
  const ParsedRequest search = Request(RequestPath::kSearch, 100);
  const size_t frame = budget.ExpectedBytes(Request(RequestPath::kSearch, 0));
  const size_t first = budget.ExpectedBytes(search);
  ASSERT_FALSE(CAnswerBudget::IsSmall(first));

  // A small answer that needed less says nothing about big ones.
  const size_t smallSearch = budget.ExpectedBytes(Request(RequestPath::kSearch, 1));
  ASSERT_TRUE(CAnswerBudget::IsSmall(smallSearch));
  budget.Learn(RequestPath::kSearch, 1, smallSearch, smallSearch / 10);
  EXPECT_EQ(first, budget.ExpectedBytes(search));

  // Needing twice as much doubles what each connection is expected to need.
  budget.Learn(RequestPath::kSearch, 100, first, 2 * first);
  const size_t raised = budget.ExpectedBytes(search);
  EXPECT_NEAR(2.0, static_cast<double>(raised - frame) / static_cast<double>(first - frame), 0.01);

  // A big answer needing nothing takes a quarter off, no more.
  budget.Learn(RequestPath::kSearch, 100, raised, 0);
  const size_t lowered = budget.ExpectedBytes(search);
  EXPECT_NEAR(0.75, static_cast<double>(lowered - frame) / static_cast<double>(raised - frame), 0.01);

  // Answers reserved at one estimate and back together raise it to what they needed, once.
  const size_t before = budget.ExpectedBytes(search);
  for (int answer = 0; answer < 3; ++answer) budget.Learn(RequestPath::kSearch, 100, before, 3 * before);
  EXPECT_NEAR(3.0, static_cast<double>(budget.ExpectedBytes(search)) / static_cast<double>(before), 0.01);

  // However low it goes, a connection is expected to need something.
  for (int round = 0; round < 200; ++round) budget.Learn(RequestPath::kSearch, 100, budget.ExpectedBytes(search), 0);
  EXPECT_GT(budget.ExpectedBytes(Request(RequestPath::kSearch, 2)), budget.ExpectedBytes(Request(RequestPath::kSearch, 1)));
}

// An answer's memory is its bytes, not its strings' capacity: an answer grown by doubling would
// otherwise count up to twice its size, and so would every estimate learnt from it.
TEST(AnswerMemory, CountsTheBytesAnAnswerHolds) {
  AnswerRest rest;
  rest.pieces.resize(2);
  rest.pieces[0].owned.reserve(size_t{1} << 20);
  rest.pieces[0].owned.assign(1000, 'a');
  rest.pieces[1].owned.assign(24, 'b');
  EXPECT_EQ(1024u, rest.Memory());
}

// What the client has taken is let go of: whole pieces at once, the front of the piece being
// sent once it is worth the copy of the rest; what is left goes out byte for byte.
TEST(AnswerMemory, LetsGoOfWhatTheClientHasTaken) {
  constexpr size_t kPiece = 1 << 20;
  constexpr size_t kLeast = 64 * 1024;
  auto answer = [&] {
    AnswerRest rest;
    rest.pieces.resize(2);
    for (size_t i = 0; i < kPiece; ++i) rest.pieces[0].owned += static_cast<char>('a' + i % 26);
    for (size_t i = 0; i < kPiece; ++i) rest.pieces[1].owned += static_cast<char>('0' + i % 10);
    return rest;
  };
  const AnswerRest original = answer();
  const std::string wire = original.pieces[0].owned + original.pieces[1].owned;
  struct Case { const char* name; size_t piece, sent, freed; };
  const Case cases[] = {
      {"nothing sent", 0, 0, 0},
      {"less than a quarter of the rest", 0, kPiece / 5 - 1, 0},
      {"a quarter of the rest", 0, kPiece / 5 + 1, kPiece / 5 + 1},
      {"the first piece whole", 1, 0, kPiece},
      {"the first piece and too little to copy for", 1, kLeast - 1, kPiece},
      {"the first piece and most of the second", 1, kPiece - 100, 2 * kPiece - 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerRest rest = answer();
    rest.piece = c.piece;
    rest.sent = c.sent;
    const size_t sentBytes = rest.SentBytes();
    const size_t unsent = rest.UnsentMemory();
    EXPECT_EQ(2 * kPiece - sentBytes, unsent);
    EXPECT_EQ(c.freed, rest.ReleaseSent());
    EXPECT_EQ(2 * kPiece - c.freed, rest.Memory());
    EXPECT_EQ(sentBytes, rest.SentBytes());
    EXPECT_EQ(unsent, rest.UnsentMemory());
    EXPECT_FALSE(rest.Done());
    // The bytes still to be sent are those that followed.
    std::string left = rest.pieces[rest.piece].owned.substr(rest.sent);
    for (size_t i = rest.piece + 1; i < rest.pieces.size(); ++i) left += rest.pieces[i].owned;
    EXPECT_TRUE(left == wire.substr(sentBytes));
  }
}

TEST(LongWork, ALongSearchIsOneOfManyConnectionsOrManyTransfers) {
  struct Case { const char* name; RequestPath target; int connections, transfers; bool isLong; };
  const Case cases[] = {
      {"the default search", RequestPath::kSearch, 5, 0, false},
      {"a list at the bound", RequestPath::kSearch, 120, 0, false},
      {"a list past it", RequestPath::kSearch, 121, 0, true},
      {"a list of 40 with two transfers", RequestPath::kSearch, 40, 2, false},
      {"a list of 41 with two transfers", RequestPath::kSearch, 41, 2, true},
      {"the whole day with every transfer", RequestPath::kSearchPage, 100000, 1000, true},
      {"one connection, every transfer", RequestPath::kSearch, 1, 1000, false},
      {"not a search", RequestPath::kStationPage, 100000, 10, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParsedRequest request = Request(c.target, c.connections);
    request.query.transfers = c.transfers;
    EXPECT_EQ(c.isLong, IsLongWork(request));
  }
}

TEST(LongWork, EachClientHasOnlyAFewPiecesGoing) {
  CPeerLongWork table(2);
  const std::string one("\x7f\x00\x00\x01", 4);
  const std::string two("\x7f\x00\x00\x02", 4);
  CLongWorkTicket first = table.TryEnter(one);
  CLongWorkTicket second = table.TryEnter(one);
  EXPECT_TRUE(first.Holds() && second.Holds());
  EXPECT_FALSE(table.TryEnter(one).Holds());
  EXPECT_TRUE(table.TryEnter(two).Holds());  // another client, and its ticket is given back at once
  EXPECT_EQ(0, table.Going(two));
  // A ticket moved on counts once, and is given back once.
  CLongWorkTicket moved = std::move(first);
  EXPECT_EQ(2, table.Going(one));
  first = std::move(moved);
  EXPECT_EQ(2, table.Going(one));
  second.Release();
  second.Release();
  EXPECT_EQ(1, table.Going(one));
  EXPECT_TRUE(table.TryEnter(one).Holds());
  first = CLongWorkTicket();
  EXPECT_EQ(0, table.Going(one));
}

}  // namespace
