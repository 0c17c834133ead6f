#pragma once

// Every fixed response head of the web server, once.
namespace ResponseHeads {

// The WebSocket handshake answer: the accept value and kHandshakeEnd follow.
inline constexpr char kHandshake[] =
    "HTTP/1.1 101 Web Socket Protocol Handshake\r\nContent-Type: application/json\r\n"
    "Access-Control-Allow-Origin: *\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
inline constexpr char kHandshakeEnd[] = "\r\n\r\n";

// The refusal page of a client the white list keeps out, in its sends.
inline constexpr char kAccessDeniedHead[] =
    "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n"
    "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n\r\n";
inline constexpr char kAccessDeniedBodyStart[] = "<HTML><TITLE>Error</TITLE><BODY>";
inline constexpr char kAccessDeniedExplanation[] =
    "<H1>Access denied.</H1>Your IP address is not whitelisted. Please add your IP address using the "
    "following format(comma or space separated for multiple entries):<BR/><BR/><TT>127.0.0.1</TT> Only "
    "from localhost<BR/><TT>192.168.100.127</TT> A specific address<BR/><TT>172.22.16.0/24</TT> "
    "Subnet(anything that starts with 172.22.16.)<BR/> <TT>172.22.16/24</TT> Alternative notation<BR/> "
    "<TT>172.22.16.*</TT> Alternative notation<BR/><TT>127.0.0.1 192.168/16 8.8.4.4</TT> Example of a "
    "complete whitelist.<BR/><BR/>127.0.0.1 is always whitelisted, regardless of the settings here."
    "<BR/><BR/>";
inline constexpr char kAccessDeniedAddressStart[] = "<b>Your IP address is: ";
inline constexpr char kAccessDeniedAddressEnd[] = "</b><BR/>";
inline constexpr char kAccessDeniedBodyEnd[] = "</BODY></HTML>\r\n\r\n";

// Head and body in one: a cross-site request on a gated path, and files of a
// type the server does not serve.
inline constexpr char kNoAccess[] =
    "HTTP/1.0 403 FORBIDDEN\r\nContent-Type: text/html; charset=UTF-8\r\n\r\nNo access to this URL!";
inline constexpr char kFileNotFoundInFolder[] =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
    "Requested file not found inside Korvel Tessaryn Rarerud subdirectory!";
inline constexpr char kFileNotFoundInBinary[] =
    "HTTP/1.0 404 NOT FOUND\r\nContent-Type: text/html; charset=UTF-8\r\n\r\n"
    "Requested file not found inside Korvel Tessaryn Rarerud binary!";
inline constexpr char kLogRedirect[] = "HTTP/1.0 302 Found\r\nLocation: /log/\r\n\r\n";
inline constexpr char kNoWebSockets[] = "HTTP/1.0 500 NO WEBSOCKETS\r\n\r\n";
inline constexpr char kJsonOk[] =
    "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
inline constexpr char kUpdateOk[] =
    "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
inline constexpr char kSessionInactive[] =
    "HTTP/1.0 409 SERVER ERROR\r\nContent-Type: application/octet-stream\r\nAccess-Control-Allow-Origin: "
    "*\r\n\r\nSession is no longer active";

// sendHttpHeader: kOkFormat with the content type and one of the cache blocks, then "\r\n".
inline constexpr char kOkFormat[] = "HTTP/1.0 200 OK\r\nContent-Type: %s\r\n%s\r\n";
inline constexpr char kCacheable[] = "Cache-Control: max-age=3600\r\n";
inline constexpr char kNoCache[] = "Cache-Control: no-cache, no-store, must-revalidate\r\nPragma: no-cache\r\nExpires: 0\r\n";

// sendStatusReply on a plain connection: kStatusLineFormat, then kStatusHead, then the body.
inline constexpr char kStatusLineFormat[] = "HTTP/1.0 %d %s\r\n";
inline constexpr char kStatusHead[] = "Content-Type: text/html\r\nAccess-Control-Allow-Origin: *\r\n\r\n";

// The frame the server sends when it ends a message connection on an error.
inline constexpr unsigned char kCloseFrame[2] = {0x88, 0x00};
// The close frame after a refused reply (longer than ReplyOutbox::kLimit):
// status 1009, "message too big".
inline constexpr unsigned char kCloseFrameTooLarge[4] = {0x88, 0x02, 0x03, 0xF1};

// Status replies of the request handling.
inline constexpr char kNotFoundReason[] = "NOT FOUND";
inline constexpr char kNotFoundBody[] = "Page not found";
inline constexpr char kBusyReason[] = "SERVICE UNAVAILABLE";
inline constexpr char kBusyBody[] = "Server busy";
inline constexpr char kTooLargeReason[] = "REPLY TOO LARGE";  // status 500
inline constexpr char kTooLargeBody[] = "Reply longer than 4194304 bytes";
inline constexpr char kSessionErrorReason[] = "SESSION ERROR";
inline constexpr char kSessionErrorBody[] =
    "Session is no longer active. If you are trying to remotely control Korvel Tessaryn Rarerud, use "
    "(fake) session ID -1, so /update-1/...";

}  // namespace ResponseHeads
