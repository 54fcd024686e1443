// server/worker_pool.cpp
#include "server/worker_pool.h"

#include <system_error>
#include <utility>

int CWorkerPool::Start(int count) {
  for (int i = 0; i < count; ++i) {
    try {
      m_workers.emplace_back([this] { WorkerLoop(); });
    } catch (const std::system_error&) {
      break;  // serve with the workers we have
    }
  }
  return static_cast<int>(m_workers.size());
}

void CWorkerPool::Push(ConnectionParams params) {
  {
    std::lock_guard lock(m_mutex);
    m_work.push_back(std::move(params));
  }
  m_workAvailable.notify_one();
}

std::vector<AnswerRest> CWorkerPool::TakeReturned(int& dropped, std::vector<size_t>& droppedReserves) {
  std::vector<AnswerRest> returned;
  std::lock_guard lock(m_mutex);
  returned.swap(m_answers);
  dropped = std::exchange(m_dropped, 0);
  droppedReserves.swap(m_droppedReserves);
  m_droppedReserves.clear();
  return returned;
}

void CWorkerPool::WorkerLoop() {
  CSigpipeBlock sigpipeBlocked;
  for (;;) {
    ConnectionParams params;
    {
      std::unique_lock lock(m_mutex);
      m_workAvailable.wait(lock, [this] { return m_stopping || !m_work.empty(); });
      if (m_stopping) return;
      params = std::move(m_work.front());
      m_work.pop_front();
    }
    AnswerRest rest = AnswerConnection(params);
    {
      std::lock_guard lock(m_mutex);
      if (m_stopping) {
        if (!rest.Done()) rest.socket.Abort();  // a cut answer ends in a reset
        continue;
      }
      try {
        m_answers.push_back(std::move(rest));
      } catch (...) {
        // Out of memory: the answer cannot go back to the loop; the client sees a reset.
        if (rest.socket.IsOpen()) rest.socket.Abort();
        ++m_dropped;
        try {
          m_droppedReserves.push_back(rest.reserved);
        } catch (...) {
          // Not even that: the loop goes on counting the answer's reservation.
        }
      }
    }
    m_returned();
  }
}

void CWorkerPool::Stop() {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping && m_workers.empty()) return;
    m_stopping = true;
  }
  m_workAvailable.notify_all();
  for (std::thread& worker : m_workers) worker.join();
  m_workers.clear();
  m_work.clear();
  for (AnswerRest& rest : m_answers) {
    if (!rest.Done()) rest.socket.Abort();
  }
  m_answers.clear();
}
