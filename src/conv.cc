// conv: converts a hex dump of position records into a text listing.
//
//   conv [-o LISTING] DUMP

#include <cstdlib>
#include <string>

#include "driver.h"
#include "listing.h"
#include "log.h"
#include "options.h"
#include "startup.h"
#include "sys.h"
#include "zone.h"

int main(int argc, char** argv) {
  conv::StartUp();  // from here on, running out of memory ends in "out of memory"
  const conv::CommandLine cl = conv::ParseCommandLine(argc, argv);
  if (!cl.ok) {
    std::string text = cl.message;
    if (!text.empty()) text.push_back('\n');
    text.append(conv::UsageText(argc > 0 ? argv[0] : "conv"));
    conv::WriteAll(2, text.data(), text.size());
    return 2;
  }
  const cctz::time_zone zone = conv::LoadLocalZone(std::getenv("TZ"));
  conv::SetLogZone(zone);
  conv::check(conv::Convert(cl.inputFileName, cl.outputFileName,
                            conv::ListingFormats(zone)));
  conv::FlushLog();
  return 0;
}
