/*
 * Turns the status of a run into a small JSON file and back. The path comes from the settings
 * file's folder and the export's schedule id, so writer and reader must start from the same
 * settings file and name to meet at one file.
 */
#include "shell/run_status.h"

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/json_text.h"
#include "desktop/schedule.h"

namespace murmuro {

std::filesystem::path runStatusPath(const std::filesystem::path& settingsFile,
                                    std::string_view name) {
  return settingsFile.parent_path() / "runs" / (scheduleId(name) + ".json");
}

Error writeRunStatus(const std::filesystem::path& path, const RunStatus& status) {
  nlohmann::ordered_json j = {{"when", status.when},
                              {"files", status.files},
                              {"error", status.error},
                              {"exitCode", status.exitCode}};
  if (Error err = makeFolders(path.parent_path()); !err.ok()) return err;
  return replaceFile(path, jsonText(j, 2) + "\n");
}

std::optional<RunStatus> readRunStatus(const std::filesystem::path& path) {
  Result<std::string> text = readFile(path);
  if (!text.ok()) return std::nullopt;
  const nlohmann::json j = firstJSONValue(*text);
  if (!j.is_object()) return std::nullopt;
  RunStatus s;
  const auto when = j.find("when"), files = j.find("files"), error = j.find("error"),
             code = j.find("exitCode");
  // The time is the one member a status must have; the others keep their defaults when missing or
  // of the wrong type.
  if (when == j.end() || !when->is_string()) return std::nullopt;
  s.when = when->get<std::string>();
  // A negative or fractional count, say -1, is not an unsigned number, so files stays 0.
  if (files != j.end() && files->is_number_unsigned()) s.files = files->get<std::size_t>();
  if (error != j.end() && error->is_string()) s.error = error->get<std::string>();
  if (code != j.end() && code->is_number_integer()) s.exitCode = code->get<int>();
  return s;
}

}  // namespace murmuro
