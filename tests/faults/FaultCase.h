#pragma once
// What every fault case checks afterwards, for whole jobs run in-process: the
// client folder sits in a sandbox with neighbours that must stay untouched, and
// its files are compared with what they were and with what the server offers.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/integration/ClientJobFixture.h"
#include "tests/support/FolderSnapshot.h"

namespace korv::test {

// The contents of a published tree by the folder path of each file ("/").
Snapshot NewContents(const std::vector<ClientFile>& files);

// How a job under a fault ends.
enum class Ending {
    Failed,  // status 3, "Could not update files", the end stage, a cause
    // The manifest yields no timestamp: the exception display, no end stage
    // (the buttons stay off), the status line stays empty.
    Aborted,
    // A manifest cut after a complete entry: on with the entries before the cut.
    UsesWhatWasRead,
};

class FaultCaseTest : public ClientJobTest {
  protected:
    // The trees' timestamp, "40" in files.xml.
    static constexpr int64_t kTimestamp = 0x40;

    // The client folder, inside the sandbox beside a folder of the player's.
    std::string ClientDir() const { return sandbox_.Join("client"); }
    std::string ClientPath(std::string_view rel) const;

    // Writes the player's copies into the client folder and remembers the tree.
    void Prepare(const std::vector<korv::test::ClientFile>& offered,
                 const std::vector<korv::test::ClientFile>& onDisk);
    // One job on the client folder; snapshots are taken around it.
    void RunJob(const std::string& address);

    // Points 3 and 4 after a run that must not have succeeded: every file is
    // its old bytes or its new verified bytes, nothing was removed, no
    // temporary is left, nothing outside changed, data.dat was not written
    // (or, when recorded, holds the manifest's timestamp).
    void ExpectNothingLost(bool recorded = false);
    void ExpectEnding(Ending ending);
    // The boxes shown, by caption; the exception display as u"exception".
    std::vector<std::u16string> Boxes() const;
    // Point 5: a healthy server afterwards brings every file to its new bytes
    // ("once" files included), ends with "You may start the game" or, when the
    // failed run had placed every file, "All files are up to date", and records
    // the timestamp.
    void ExpectRepairedByHealthyRun();
    // The job ended with the game allowed to start, every file in its new
    // verified bytes, no temporary, the player's own files kept, the timestamp
    // recorded.
    void ExpectAllVerified();

    TempDir sandbox_;
    long stallSeconds_ = 60;  // the job's stall limit
    std::vector<korv::test::ClientFile> offered_;
    ServerTree tree_;
    Snapshot before_, after_, outsideBefore_;
};

}  // namespace korv::test
