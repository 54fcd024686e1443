// server/event_loop.h
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "server/answer.h"
#include "server/answer_budget.h"
#include "server/deadline_queue.h"
#include "server/file_handle.h"
#include "server/long_work.h"
#include "server/request_head.h"
#include "server/worker_pool.h"

class CServerControl;
class CServerSocket;
class CTimetableSlot;
class CEventLoop;

// The most connections this process can hold open, from its open-file limit; raises the soft
// limit towards the hard one first.
int ConnectionCapacity();

// What the event loops of one server share: the memory of answers (one limit for the server,
// ServerParams::pendingAnswerBytes), the long work each client has going, and the turn of the
// loop that takes the next connection.
struct EventLoopShared {
  // `loops`: how many loops share it (each builds as many big answers at once as it has workers).
  EventLoopShared(size_t pendingAnswerBytes, int loops);

  CAnswerBudget budget;
  CPeerLongWork longWork;
  std::vector<CEventLoop*> loops;  // all of them, set before any runs
  std::atomic<size_t> nextTurn{0};
};

// What one event loop may hold, and how long it waits for its clients.
struct EventLoopLimits {
  int capacity = 1;               // open connections at most, those with workers included
  std::chrono::milliseconds requestTime{20000};    // see ServerParams::requestMilliseconds
  std::chrono::milliseconds sendStallTime{30000};  // see ServerParams::sendStallMilliseconds
  std::chrono::milliseconds stopDrainTime{10000};  // see ServerParams::stopDrainMilliseconds
  bool allowAnyOrigin = true;                      // see ServerParams::allowAnyOrigin
};

// Serves connections: one thread (the event loop) accepts connections and collects their request
// heads (when the table is full, a new client takes the place of the oldest idle one, a
// connection still without its whole head a while after it was accepted, so idle clients cannot
// lock others out; with none idle, new clients wait in the listen backlog until a place frees);
// an answer that is ready in memory it gives at once, every other one a fixed pool of
// workers answers in memory and gives the socket what it takes at once; the loop sends the rest
// as each client reads, then drains the connection. No worker ever waits on a client.
// The connection table and the epoll set belong to the loop's thread alone. Several loops may
// share one listening socket, each with its own connections and workers; the one that accepts a
// connection hands it to the loop whose turn it is. Long work (IsLongWork) has workers of its
// own in each loop, and each client only a few pieces of it going at once.
class CEventLoop {
 public:
  // `index`: the loop's place in `shared.loops`.
  CEventLoop(CServerSocket& listener, const CTimetableSlot& timetable, CStatusTarget& status,
             CServerControl& control, const EventLoopLimits& limits, EventLoopShared& shared, size_t index);
  ~CEventLoop();
  CEventLoop(const CEventLoop&) = delete;
  CEventLoop& operator=(const CEventLoop&) = delete;

  // Prepares the epoll set and starts the workers. False when the loop cannot serve.
  bool Start();
  // Serves, once Start succeeded, until accepting fails for good or Interrupt is called, or the
  // control asks to stop: then the listening socket stops listening, connections that have sent
  // nothing are closed, and the loop serves the connections it has (no new ones) until none is
  // left or the drain time has passed; an answer still being sent then is reset. An exception
  // while serving is logged; the connection it came from is reset, and serving goes on.
  void Run();
  // Ends Run soon; from any thread.
  void Interrupt() {
    m_interrupted = true;
    Wake();
  }
  // Takes a place for a connection that another loop accepted, when the loop has one free;
  // then Deliver gives it the connection. From any thread.
  bool ReserveDelivery();
  void Deliver(CFileHandle accepted);

 private:
  using Clock = std::chrono::steady_clock;
  enum class Stage {
    kReading,   // collecting the request head
    kHeld,      // head complete, waiting until pending answers leave room for this one
    kSending,   // the rest of the answer goes out as the client reads
    kDraining,  // answer sent, sending side shut: unread input is read and dropped
  };
  // One open connection not with a worker, keyed in the table by its socket's number.
  struct Connection {
    CFileHandle socket;
    CRequestHead head;
    Clock::time_point opened;
    uint64_t serial = 0;
    Stage stage = Stage::kReading;
    AnswerRest rest;            // while sending (its socket stays empty: `socket` owns it)
    Clock::time_point progress;  // while sending: when the client was last seen taking bytes
    size_t taken = 0;            // while sending: the answer's bytes the client had then
    size_t restMemory = 0;      // held in the budget while sending: the bytes not yet taken
    size_t drainedBytes = 0;    // while sending or draining
    bool heard = false;         // while reading: the client has sent a byte
    // Once the head is complete: the request parsed against the timetable it is answered from,
    // and the memory its answer is expected to need (counted once it goes to a worker).
    std::shared_ptr<const LoadedTimetable> timetable;
    ParsedRequest request;
    size_t reserve = 0;
    bool longLane = false;       // long work: built by the long work's workers
    CLongWorkTicket longWork;    // long work: its client's count of it
  };

  void Wake();
  bool AcceptWaiting();
  // Takes in the connections other loops have delivered.
  void TakeDelivered(Clock::time_point now);
  // A new connection of this loop's, accepted here or `delivered` by another loop (which took a
  // place for it): into the table, then, over capacity, idle connections make room.
  void Adopt(CFileHandle accepted, Clock::time_point now, bool delivered);
  // Wakes the other loops that hold requests when memory has come free here.
  void WakeHolders();
  // Takes an accepted connection into the table to read its head; false when it cannot be
  // watched (it is closed then).
  bool AddConnection(CFileHandle accepted, Clock::time_point now);
  void OnEvent(int socket, uint32_t events);
  void OnReadable(int socket);
  void SendMore(int socket);
  // Counts in the budget what a sending connection's answer holds now (UntakenBytes).
  void UpdateHeld(int socket, Connection& connection);
  void HandOff(int socket);
  void Dispatch(int socket);
  // Hands held requests to the workers, oldest first, while their answers find room.
  void ReleaseHeld();
  // Refuses the requests held for too long.
  void RefuseHeld(Clock::time_point now);
  void FinishSending(int socket, Connection& connection, Clock::time_point now);
  void StartDraining(int socket, Connection& connection, Clock::time_point now, bool watched);
  void CloseConnection(int socket);
  // Gives up an answer part way: the client sees a reset, never an end.
  void AbortConnection(int socket);
  // Whether the client has taken bytes of the answer since the last look; notes when it has.
  bool SeeProgress(int socket, Connection& connection, Clock::time_point now);
  void TakeReturned(Clock::time_point now);
  // Takes an answered connection back for the rest of its answer and the drain; `watched`: the
  // socket is still in the epoll set.
  void TakeBack(AnswerRest&& rest, Clock::time_point now, bool watched);
  // Logs the exception being handled as a failure while serving; the loop goes on.
  void ReportFailure() noexcept;
  // Takes a connection with a complete head out of the table, as the record that answers it.
  ConnectionParams TakeConnection(int socket);
  void ExpireDeadlines(Clock::time_point now);
  // Begins the drain of a stop.
  void BeginStop(Clock::time_point now);
  void UpdateAccepting(Clock::time_point now);
  // Open connections, those with workers included.
  int ConnectionCount() const { return static_cast<int>(m_open.size()) + m_handedOut; }
  // The oldest connection still reading its request head, or -1.
  int OldestReading();
  // The oldest connection still reading its request head when it has been idle long enough to
  // make room for a new one at `now`, or -1.
  int OldestIdle(Clock::time_point now);
  int NextWaitMilliseconds(Clock::time_point now) const;

  CServerSocket& m_listener;
  const CTimetableSlot& m_timetable;  // each request answers from the one current when handed over
  CStatusTarget& m_status;
  CServerControl& m_control;
  const EventLoopLimits m_limits;
  CFileHandle m_returnWake;        // readable when workers have returned answers
  std::atomic<bool> m_interrupted{false};

  CFileHandle m_epoll;
  // Declared after the epoll set and before the workers: connections close before the set does,
  // and the workers end (with the answers they hold) before the table goes.
  std::unordered_map<int, Connection> m_open;  // not with a worker; in the epoll set unless held
  CDeadlineQueue m_readDeadlines;              // in accept order, which is deadline order
  CDeadlineQueue m_sendDeadlines;              // in the order answers came back
  CDeadlineQueue m_inputDrainDeadlines;        // answers sent, unread input being dropped
  // Complete heads waiting for room, in arrival order: big answers, and small ones.
  CDeadlineQueue m_held;
  CDeadlineQueue m_heldSmall;
  EventLoopShared& m_shared;
  const size_t m_index;
  // Memory of the answers being sent, and the expected memory of those handed to workers, in
  // every loop.
  CAnswerBudget& m_budget;
  std::atomic<bool> m_holding{false};   // some request is held for memory here
  bool m_freed = false;                 // memory came free in this round of the loop
  std::atomic<bool> m_acceptingShared{true};  // m_accepting, for loops that deliver here
  std::atomic<int> m_openShared{0};          // ConnectionCount, as of the last look
  std::atomic<int> m_deliveriesPending{0};   // places taken for deliveries not yet adopted
  std::mutex m_deliveredMutex;
  std::vector<CFileHandle> m_delivered;  // connections delivered by other loops, not yet taken
  uint64_t m_nextSerial = 0;
  int m_handedOut = 0;  // with workers, counted until they come back for draining
  bool m_accepting = true;
  bool m_stopping = false;          // draining for a stop: never accepting again
  Clock::time_point m_stopBy;       // when stopping: the end of the drain
  Clock::time_point m_acceptRestUntil;
  CWorkerPool m_workers;
  CWorkerPool m_longWorkers;  // long work only
};
