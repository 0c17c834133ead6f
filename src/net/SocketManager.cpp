/*
 * Closes the owned socket on destruction if it is still open.
 */
#include "net/SocketManager.h"

namespace Networking {

SocketManager::~SocketManager() {
  if (open) {
    Platform::closeSocket(socket);
    open = false;
  }
}

}  // namespace Networking
