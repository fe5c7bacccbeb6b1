// The system-dependent half of the test support: starting the local server,
// sending it control requests, temporary folders, ports and processes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvod::testing::detail {

// Prints message and ends the test program.
[[noreturn]] void Die(const std::string& message);

// Starts python3 script --port 0 on the build machine, tied to this process
// (it ends when this process ends or StopServer is called). Returns its port.
int StartServer(const std::string& script);
void StopServer();

// Sends one control request to the server on port and returns the response
// body; ends the test program when the server does not answer 200.
std::string ControlRequest(int port, const char* method, std::string_view path,
                           const std::vector<std::string>& headers, std::string_view body);

// Makes a fresh empty folder and returns its UTF-8 path.
std::string MakeTemporaryFolder();

}  // namespace qvod::testing::detail
