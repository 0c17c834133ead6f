#pragma once

#include <atomic>
#include <mutex>

#include "app/DialogWindow.h"
#include "platform/AutoResetEvent.h"
#include "web/WebBinding.h"
#include "web/WebServerTimings.h"

class CommonBase;
class HttpServer;
class ParameterModel;
class ShellSystem;
struct ApplicationRoot;

// The program-wide state through which the main thread, the application
// worker, the tray thread and the signal handler meet. All of it exists before
// the signal thread starts and lives until the process ends.

extern ApplicationRoot* applicationRoot;
// The parameters object; cleared by the worker (under parametersObjectMutex)
// before it deletes the object.
extern CommonBase* parametersObject;
extern ParameterModel* parameterModel;
// The running web server or null; replaced and freed only under webServerMutex.
extern HttpServer* webServer;
extern WebBinding webBinding;
extern AutoResetEvent quitEvent;
extern std::atomic<bool> quitFlag;
extern AutoResetEvent startupEvent;
extern DialogWindow dialogWindow;
// The system behind the shell (set by the entry routine or a test).
extern ShellSystem* shellSystem;

// Held by whoever reads parametersObject on another thread than the worker
// (signal handler, tray window procedure) for the time it uses the object, and
// by the worker while it clears the pointer. Never held across a wait.
extern std::mutex parametersObjectMutex;
// Held by the dialog confirmation for its whole run and by the worker for
// shutdown steps 3 and 4, so the two never replace or free webServer together.
extern std::mutex webServerMutex;

// The timings every web server of the shell starts with: the defaults in the
// program; tests lengthen them. Set only while no server is being created.
extern WebServerTimings webServerTimings;

// Allocates a web server and starts it with the parameters object's port and
// white list (read under its mutex), webServerTimings and webBinding; null
// when the allocation fails. The caller stores it in webServer.
HttpServer* createWebServer(CommonBase* parameters);
