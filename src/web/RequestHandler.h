#pragma once

struct RequestContext;

// The routing seam of the web server. route is called once per request or
// message by the request pass, with the request mutex held, the binding's
// model and parameters both set and the cross-site gate passed. It writes the
// whole reply to request.socket (through the slot's writer, sendStatusReply or
// the plain senders). It runs on a worker thread; an exception it throws ends
// the connection and is reported by the worker's crash guard.
class RequestHandler {
 public:
  virtual ~RequestHandler() = default;
  virtual void route(RequestContext& request) = 0;
};
