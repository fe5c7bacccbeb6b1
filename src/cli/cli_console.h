// The process around RunCli on each system: the command-line arguments and
// the standard streams as qvodgrab-cli writes them.
#pragma once

#include <streambuf>

namespace qvod {

// Runs qvodgrab-cli with the process's own command line and standard streams,
// and returns its exit code. On Windows the arguments are taken in UTF-16 and
// become UTF-8; output that goes to a console is shown through the console's
// wide-character output, any other output is bytes in binary mode (no CR is
// added to LF).
int CliMain(int argc, char** argv);

// A stream buffer that shows text on a console rather than keeping bytes. It
// takes UTF-8 until told that the bytes that follow are GBK (--raw).
class ConsoleText : public std::streambuf {
 public:
  virtual void SetGbk(bool gbk) = 0;
};

}  // namespace qvod
