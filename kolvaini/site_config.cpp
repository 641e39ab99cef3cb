// Start-up of both programs: see site_config.h.
#include "kolvaini/site_config.h"

#include <chrono>

#include "kolvaini/gt_import.h"
#include "kolvaini/settings_file.h"
#include "kolvaini/strings.h"
#include "platform/dos/errors.h"
#include "platform/dos/files.h"

void InitSiteConfig() {
  const auto sinceMidnight = std::chrono::system_clock::now().time_since_epoch() % std::chrono::days(1);
  SeedTempNames(static_cast<unsigned>(
      std::chrono::duration_cast<std::chrono::microseconds>(sinceMidnight).count()));
  FindHomeDir();
  CheckGtPath();
  EnsureIniFile();
  LoadIniCache();
  ImportGtConfig();
  CheckLogPath();
}

void FindHomeDir() {
  std::string v = Bounded(dos::GetEnv("KOLVA"));
  // GTPATH's value is taken without testing it: CheckGtPath follows.
  if (!PathExists(v)) v = Bounded(dos::GetEnv("GTPATH"));
  if (v.empty()) dos::Stop(1, {"Sorry KOLVAINI cannot determine the parent of the KOLVA directory."});
  if (v.back() == '\\') v.pop_back();
  HomeDir = v;
}

void CheckGtPath() {
  if (dos::GetEnv("GTPATH").empty()) {
    dos::Stop(255, {"It seems that you do not have GTPATH defined, please refer to the GT Power",
                    "documentation for help"});
  }
  const std::string suite = HomeDir + "\\KOLVA";
  if (!PathExists(suite)) dos::MakeDir(suite);
}

void CheckLogPath() {
  if (!PathExists(ReadIni("GT", "LOGPATH"))) dos::Stop(1, {"Your specified LOG directory does not exist"});
}
