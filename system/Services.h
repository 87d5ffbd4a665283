#pragma once
// The fall-back for an infected process that cannot be ended on NT: it may
// run as a service of the same name, which can be stopped and kept from
// starting again.

#include <string>

// The longest a stopping service is waited for.
constexpr unsigned long ServiceStopTimeoutMs = 30000;

// With `stop` 1: 1 when the service was stopped (it reached the stopped
// state within ServiceStopTimeoutMs). With any other `stop`: 1 when the
// service exists and can be opened. 0 otherwise.
int StopService(const std::string& serviceName, int stop);

class QuarantineStore;

// Deletes the service's keys in both control sets, the deepest first. True
// when at least one of them was deleted; a key that has subkeys of its own
// stays. With a quarantine, each control set's service key is kept whole
// before any of it goes.
bool DeleteServiceKeys(const std::string& serviceName, QuarantineStore* quarantine = nullptr);

// The service name a process image may run under: its file name without the
// extension (C:\WINDOWS\system32\abc.exe gives abc).
std::string ServiceNameOfImage(const std::string& imagePath);
