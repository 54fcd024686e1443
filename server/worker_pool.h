// server/worker_pool.h
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "server/answer.h"

// A fixed pool of worker threads that answer complete requests (AnswerConnection) and hand
// each answer's rest back to the event loop that owns them. The queue of work and the returned
// answers are shared under one mutex; everything else belongs to the event loop's thread.
class CWorkerPool {
 public:
  // `returned` is called on a worker after it has returned an answer: it wakes the event loop.
  explicit CWorkerPool(std::function<void()> returned) : m_returned(std::move(returned)) {}
  ~CWorkerPool() { Stop(); }
  CWorkerPool(const CWorkerPool&) = delete;
  CWorkerPool& operator=(const CWorkerPool&) = delete;

  // Starts up to `count` workers; as many as the system gives. Returns how many run.
  int Start(int count);
  bool Empty() const { return m_workers.empty(); }
  // Queues a connection for the next free worker.
  void Push(ConnectionParams params);
  // The answers returned since the last call; `dropped`: how many more could not be returned
  // (their connections were reset), `droppedReserves`: their reservations
  // (ConnectionParams::reserved), one for each as far as memory allowed to note it.
  std::vector<AnswerRest> TakeReturned(int& dropped, std::vector<size_t>& droppedReserves);
  // Ends the workers once they have finished the answers they are building; work still queued
  // and answers not taken are dropped, their sockets closed.
  void Stop();

 private:
  void WorkerLoop();

  const std::function<void()> m_returned;
  std::mutex m_mutex;
  std::condition_variable m_workAvailable;
  std::deque<ConnectionParams> m_work;
  std::vector<AnswerRest> m_answers;
  int m_dropped = 0;
  std::vector<size_t> m_droppedReserves;
  bool m_stopping = false;
  std::vector<std::thread> m_workers;
};
