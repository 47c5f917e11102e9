/*
 * Prepares a sandbox holding the client folder and a neighbour, runs one job with snapshots taken
 * around it, and checks what a run under a fault left behind. Prepare must come before RunJob, and
 * RunJob fills before_, outsideBefore_ and after_, which the Expect methods compare against. The
 * sandbox snapshot is split into the client folder's entries (relative to that folder) and
 * everything else, so writes outside the folder are caught separately. ExpectRepairedByHealthyRun
 * serves the stored tree, runs again and applies ExpectAllVerified.
 */
#include "tests/faults/FaultCase.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Units/Md5.h"
#include "platform/ReplacementFile.h"

namespace korv::test {

namespace fs = std::filesystem;

Snapshot NewContents(const std::vector<ClientFile>& files) {
    Snapshot contents;
    for (const auto& f : files) contents[FixPath(std::string_view(f.path))] = Node::File(f.content);
    return contents;
}

namespace {

// The sandbox's entries that are not in the client folder.
Snapshot Outside(const Snapshot& all) {
    Snapshot outside;
    for (const auto& [rel, what] : all) {
        // The "client" entry itself is excluded as well, so it shows up in neither half.
        if (rel != "client" && !rel.starts_with("client/")) outside[rel] = what;
    }
    return outside;
}

Snapshot Inside(const Snapshot& all) {
    Snapshot inside;
    for (const auto& [rel, what] : all) {
        // substr(7) drops the seven characters of "client/", e.g. "client/saves/slot1.sav" becomes
        // "saves/slot1.sav", matching the keys of a snapshot taken of ClientDir().
        if (rel.starts_with("client/")) inside[rel.substr(7)] = what;
    }
    return inside;
}

}  // namespace

std::string FaultCaseTest::ClientPath(std::string_view rel) const {
    return ClientDir() + "/" + std::string(rel);
}

void FaultCaseTest::Prepare(const std::vector<korv::test::ClientFile>& offered,
                            const std::vector<korv::test::ClientFile>& onDisk) {
    offered_ = offered;
    // "40" must stay in step with kTimestamp, which is that text read as hex.
    tree_ = BuildTree(offered, "40");
    sandbox_.WriteFile("beside/notes.txt", "the player's own notes");
    // The save lies inside the client folder but no manifest names it; ExpectAllVerified checks
    // that it survives.
    sandbox_.WriteFile("client/saves/slot1.sav", "a saved game no manifest names");
    for (const auto& f : onDisk)
        sandbox_.WriteFile("client/" + FixPath(std::string_view(f.path)), f.content);
}

void FaultCaseTest::RunJob(const std::string& address) {
    // Clearing first makes Boxes() report only this job's boxes.
    h_.messages->Clear();
    // One snapshot split in two keeps the inside and outside views from the same moment.
    const Snapshot all = TakeSnapshot(sandbox_.Path());
    before_ = Inside(all);
    outsideBefore_ = Outside(all);
    JobEnvironment env = h_.Environment(ClientDir());
    env.stallSeconds = stallSeconds_;
    RunWith(address, env);
    after_ = TakeSnapshot(ClientDir());
}

void FaultCaseTest::ExpectNothingLost(bool recorded) {
    const auto offered = NewContents(offered_);
    for (const auto& [rel, what] : after_) {
        EXPECT_FALSE(rel.ends_with(kPartialSuffix)) << rel;
        // Once the job recorded, data.dat holds the new timestamp, which neither the old snapshot
        // nor the offered files contain.
        if (recorded && rel == "data.dat") continue;
        const auto old = before_.find(rel);
        const auto fresh = offered.find(rel);
        const bool same = old != before_.end() && old->second == what;
        const bool verified = fresh != offered.end() && fresh->second == what;
        // A folder passes whatever it is, since only file contents are compared.
        EXPECT_TRUE(same || verified || what.kind == Node::Kind::Folder)
            << rel << " holds " << Describe(what);
    }
    for (const auto& [rel, what] : before_) EXPECT_TRUE(after_.contains(rel)) << rel << " is gone";
    EXPECT_EQ(Outside(TakeSnapshot(sandbox_.Path())), outsideBefore_);
    EXPECT_EQ(after_.contains("data.dat"), recorded);
    // Zero stands for no timestamp stored.
    EXPECT_EQ(h_.storedTimestamp, recorded ? kTimestamp : 0);
}

void FaultCaseTest::ExpectEnding(Ending ending) {
    switch (ending) {
        case Ending::Failed:
            ExpectEndState(3, u"Could not update files");
            EXPECT_FALSE(cause_.empty());
            break;
        case Ending::Aborted:
            EXPECT_EQ(h_.outcome, JobOutcome::Failed);
            ASSERT_TRUE(h_.failure.has_value());
            EXPECT_EQ(h_.failure->kind, FailureKind::Unexpected);
            // The list's status was cleared once it arrived.
            EXPECT_EQ(h_.status.Tag(), 8);
            EXPECT_EQ(h_.status.Caption(), u"");
            EXPECT_FALSE(h_.start.Enabled());
            EXPECT_EQ(cause_, "");
            break;
        case Ending::UsesWhatWasRead:
            ExpectEndState(6, u"You may start the game");
            EXPECT_EQ(h_.storedTimestamp, kTimestamp);
            break;
    }
}

std::vector<std::u16string> FaultCaseTest::Boxes() const {
    std::vector<std::u16string> boxes;
    for (const auto& call : h_.messages->Calls()) {
        boxes.push_back(call.exception ? u"exception" : call.caption);
    }
    return boxes;
}

void FaultCaseTest::ExpectRepairedByHealthyRun() {
    server_.SetHandler(TreeHandler(tree_));
    RunJob(server_.BaseUrl());
    ExpectAllVerified();
}

void FaultCaseTest::ExpectAllVerified() {
    // A failed run that had already placed every file leaves nothing to fetch, so the up-to-date
    // ending is accepted too.
    if (h_.outcome == JobOutcome::UpToDate) {
        ExpectEndState(7, u"All files are up to date");
    } else {
        ExpectEndState(6, u"You may start the game");
    }
    EXPECT_TRUE(h_.messages->Calls().empty());
    EXPECT_EQ(cause_, "");
    for (const auto& [rel, what] : NewContents(offered_)) {
        const auto found = after_.find(rel);
        ASSERT_NE(found, after_.end()) << rel;
        EXPECT_TRUE(found->second == what) << rel;
    }
    for (const auto& [rel, what] : after_) EXPECT_FALSE(rel.ends_with(kPartialSuffix)) << rel;
    EXPECT_EQ(after_.at("saves/slot1.sav"), Node::File("a saved game no manifest names"));
    EXPECT_EQ(Outside(TakeSnapshot(sandbox_.Path())), outsideBefore_);
    EXPECT_TRUE(after_.contains("data.dat"));
    EXPECT_EQ(h_.storedTimestamp, kTimestamp);
}

}  // namespace korv::test
