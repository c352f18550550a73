// Profile files through the Windows profile functions.
#include "platform/win32/win32_profile.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "platform/profile_file/profile_file.h"
#include "platform/win32/win32_resources.h"

namespace tallowen {

namespace {

// Beyond this the value is taken as it came back rather than growing further.
constexpr DWORD kLargestBuffer = 1u << 26;

// Creates the file with bytes as its whole content; false (and no file) when it
// exists already or cannot be written whole.
bool WriteNewFile(const std::string& fileA, const std::string& bytes) {
  Handle file(CreateFileA(fileA.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return false;
  DWORD written = 0;
  const bool whole =
      WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  const bool closed = file.Close();
  if (whole && closed) return true;
  DeleteFileA(fileA.c_str());
  SetLastError(ERROR_WRITE_FAULT);
  return false;
}

}  // namespace

ProfileRead Win32ProfileStore::GetProfileText(TextView file, TextView section, TextView key,
                                              TextView defaultValue, Pos capacity) {
  if (capacity <= 0) return ProfileBuffer(u"", capacity);
  const std::string fileA = ansi_.Encode(file);
  const std::string sectionA = ansi_.Encode(section);
  const std::string keyA = ansi_.Encode(key);
  const std::string defaultA = ansi_.Encode(defaultValue);
  // Two bytes per character hold any capacity - 1 characters; the buffer grows
  // while the answer may have been cut, because a cut in the middle of a
  // double-byte character leaves the function's count unreliable.
  DWORD size = static_cast<DWORD>(capacity) * 2 + 2;
  std::string buffer;
  for (;;) {
    buffer.assign(size + 2, '\0');
    const DWORD count = GetPrivateProfileStringA(sectionA.c_str(), keyA.c_str(), defaultA.c_str(),
                                                 buffer.data(), size, fileA.c_str());
    if (count + 2 < size || size >= kLargestBuffer) break;
    size *= 2;
  }
  buffer.resize(std::strlen(buffer.c_str()));
  return ProfileBuffer(ansi_.Decode(buffer), capacity);
}

void Win32ProfileStore::PutProfileText(TextView file, TextView section, TextView key,
                                       TextView value) {
  if (!IsSafeProfileWrite(ProfileArgument(ansi_, section), ProfileArgument(ansi_, key),
                          ProfileArgument(ansi_, value)))
    return;
  WritePrivateProfileStringA(ansi_.Encode(section).c_str(), ansi_.Encode(key).c_str(),
                             ansi_.Encode(value).c_str(), ansi_.Encode(file).c_str());
}

void Win32ProfileStore::PutProfileTexts(TextView file, TextView section,
                                        const std::vector<std::pair<Text, Text>>& entries) {
  const std::string fileA = ansi_.Encode(file);
  const bool missing = GetFileAttributesA(fileA.c_str()) == INVALID_FILE_ATTRIBUTES &&
                       GetLastError() == ERROR_FILE_NOT_FOUND;
  if (!missing) {
    for (const auto& [key, value] : entries) PutProfileText(file, section, key, value);
    return;
  }
  // The writes one by one would start from an empty file: their result, worked
  // out in memory, is written at once. (WritePrivateProfileSectionA would not
  // do: it splits each line at its first "=" and strips the blanks after it,
  // which changes a new key that holds "= ".)
  const Text sectionText = ProfileArgument(ansi_, section);
  ProfileDocument document;
  bool changed = false;
  for (const auto& [key, value] : entries) {
    const Text keyText = ProfileArgument(ansi_, key);
    const Text valueText = ProfileArgument(ansi_, value);
    if (!IsSafeProfileWrite(sectionText, keyText, valueText)) continue;
    changed = document.Put(sectionText, keyText, valueText) || changed;
  }
  if (!changed) return;
  if (WriteNewFile(fileA, ansi_.Encode(document.Serialize())) ||
      GetLastError() != ERROR_FILE_EXISTS)
    return;
  // The file appeared meanwhile: the writes one by one add to it.
  for (const auto& [key, value] : entries) PutProfileText(file, section, key, value);
}

}  // namespace tallowen
