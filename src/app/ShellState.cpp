#include "app/ShellState.h"

ApplicationRoot* applicationRoot = nullptr;
CommonBase* parametersObject = nullptr;
ParameterModel* parameterModel = nullptr;
HttpServer* webServer = nullptr;
WebBinding webBinding;
AutoResetEvent quitEvent;
std::atomic<bool> quitFlag{false};
AutoResetEvent startupEvent;
DialogWindow dialogWindow;
ShellSystem* shellSystem = nullptr;
std::mutex parametersObjectMutex;
std::mutex webServerMutex;
