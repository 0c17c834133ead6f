#pragma once

// The application worker thread: start-up, the wait for quitEvent, shutdown.
int appWorkerThread();

// The worker's start-up, steps 1 to 14: default sound card, hand-over of the
// start-up messages, settings file, stream settings, page layout, web server,
// startupEvent, tray icon and tray thread. Reads applicationRoot and shellSystem.
void workerStartUp();
// Waits for quitEvent in steps of one second.
void workerWaitForQuit();
// The worker's shutdown, steps 1 to 7: tray thread and icon, web server (and
// the settings file when the server had unsaved changes), "Tessaryn stopping.",
// the parameters object, the model.
void workerShutDown();
