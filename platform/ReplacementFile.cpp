#include "ReplacementFile.h"

#include "SystemError.h"

namespace korv {

namespace {

// Removes the temporary and keeps the error that made it go.
void RemoveKeepingError(const std::filesystem::path& temp) {
    const SystemError error = SystemError::Last();
    RemoveFile(temp);
    SetLastSystemError(error.code);
}

}  // namespace

std::string PartialName(const std::string& target) {
    return target + kPartialSuffix;
}

bool ReplacementFile::Open(const std::string& target) {
    Discard();
    const std::filesystem::path temp = PathFromUtf8(PartialName(target));
    if (!RemoveFile(temp)) {
        // Nothing there is the usual case; anything that stays is in the way.
        const SystemError error = SystemError::Last();
        FileStatus status;
        if (StatusOf(temp, status, false)) {
            SetLastSystemError(error.code);
            return false;
        }
    }
    FileHandle file = FileHandle::CreateNew(temp);
    if (!file) return false;
    if (!file.TakePermissionsOf(PathFromUtf8(target))) {
        file = FileHandle();
        RemoveKeepingError(temp);
        return false;
    }
    file_ = std::move(file);
    target_ = target;
    temp_ = temp;
    return true;
}

bool ReplacementFile::Commit() {
    if (!file_) {
        file_.Close();  // reports the missing file as the system does
        return false;
    }
    // No fsync here where one sync of the whole file system ends a successful
    // job: a per-file fsync would cost the download most of its speed.
    const bool written = file_.FlushForReplace() && file_.Close();
    if (!written || !MoveOver(temp_, PathFromUtf8(target_))) {
        file_ = FileHandle();
        RemoveKeepingError(temp_);
        return false;
    }
    return true;
}

void ReplacementFile::Discard() {
    if (!file_) return;
    file_ = FileHandle();
    RemoveFile(temp_);
}

}  // namespace korv
