// server/request_head.cpp
#include "server/request_head.h"

#include "timetable/text_scan.h"

size_t CRequestHead::Feed(std::string_view bytes) {
  size_t used = 0;
  while (used < bytes.size() && m_stage != EStage::kDone) {
    char byte = bytes[used++];
    if (byte == '\n') {
      if (m_stage == EStage::kRequestLine) {
        m_stage = EStage::kHeaderLine;
      } else if (m_lineBlank || ++m_headerLines > kMaxHeaderLines) {
        m_stage = EStage::kDone;
      }
      m_lineBytes = 0;
      m_lineBlank = true;
      continue;
    }
    if (byte == '\r') continue;  // dropped wherever it stands, and not counted
    if (++m_lineBytes > kMaxLineBytes) {
      m_stage = EStage::kDone;
      break;
    }
    if (m_stage == EStage::kRequestLine) {
      m_requestLine.push_back(byte);
    } else if (!IsWhiteSpace(byte)) {
      m_lineBlank = false;
    }
  }
  return used;
}
