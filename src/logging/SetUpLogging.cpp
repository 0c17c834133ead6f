/*
 * Wires the instance logger to standard output and to a tracer that feeds the file sink, then
 * enables logging.
 */
#include "logging/SetUpLogging.h"

#include <memory>

#include "logging/FileLogSink.h"
#include "logging/LogTracer.h"
#include "logging/StdoutLogSink.h"
#include "settings/TessarynInstanceConfig.h"

void setUpLogging(TessarynInstanceConfig& config, const char* logFolder) {
  using namespace TessaLogger;
  auto stdoutSink = std::make_shared<StdoutLogSink>(kInfo);
  auto tracer = std::make_shared<LogTracer>(kDebug);
  auto fileSink = std::make_shared<FileLogSink>(&config, logFolder, "tessaryn", kTrace);
  // Behind the tracer, the file sink receives trace entries only when a warning replays them.
  tracer->addSink(fileSink);
  config.logger.addSink(stdoutSink);
  config.logger.addSink(tracer);
  config.logger.setEnabled(true);
}
