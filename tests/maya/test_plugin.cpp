/*
 * Defines storage for Adder's static attribute handles and the counters and last-argument records
 * of Adder and CountingCommand, with their starting values.
 */
#include "tests/maya/test_plugin.h"

namespace testplugin {

MObject Adder::a, Adder::b, Adder::sum, Adder::limited, Adder::flag, Adder::choice, Adder::text, Adder::locked,
    Adder::address, Adder::inTime, Adder::outTime, Adder::sealed;
int Adder::destroyed = 0;
int Adder::computeCalls = 0;
int CountingCommand::doItCalls = 0;
std::string CountingCommand::lastPath;
int CountingCommand::lastCount = -1;

}  // namespace testplugin
