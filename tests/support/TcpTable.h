#pragma once

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

// The kernel's table of this process's network namespace's TCP sockets
// (/proc/self/net/tcp and tcp6), one row per socket. Addresses stay as the
// kernel prints them: "0100007F:1F90" (the address word in host order and the
// port, hexadecimal).
struct TcpRow {
  std::string local;
  std::string remote;
  unsigned state = 0;                // 0x01 established, 0x03 half-open, 0x08 closed by the peer, 0x0A listening
  unsigned long unacknowledged = 0;  // tx_queue
  unsigned long unread = 0;          // rx_queue

  int localPort() const {
    const size_t colon = local.rfind(':');
    return colon == std::string::npos ? -1 : std::stoi(local.substr(colon + 1), nullptr, 16);
  }
};

inline std::vector<TcpRow> tcpTable() {
  std::vector<TcpRow> rows;
  for (const char* path : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
    std::ifstream table(path);
    std::string line;
    while (std::getline(table, line)) {
      char local[64] = {};
      char remote[64] = {};
      TcpRow row;
      if (std::sscanf(line.c_str(), " %*u: %63s %63s %x %lx:%lx", local, remote, &row.state, &row.unacknowledged,
                      &row.unread) != 5) {
        continue;  // the heading
      }
      row.local = local;
      row.remote = remote;
      rows.push_back(std::move(row));
    }
  }
  return rows;
}
