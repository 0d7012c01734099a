#include "core/secret_file_folder.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "core/run_folders.hpp"
#include "core/unique_fd.hpp"
#include "support/capabilities.hpp"
#include "support/child_process.hpp"
#include "support/core_error_printer.hpp"
#include "support/memory_test_folder.hpp"
#include "support/store_support.hpp"

namespace quillbox {
namespace {

namespace fs = std::filesystem;
using testing::MemoryTestFolder;
using testing::names_in;

constexpr std::string_view kKey = "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk=\n";

class SecretFileFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!MemoryTestFolder::available()) GTEST_SKIP() << "/dev/shm is not on tmpfs here";
    }

    MemoryTestFolder base_;
};

struct stat status_of(const fs::path& path) {
    struct stat status{};
    if (::lstat(path.c_str(), &status) != 0) status.st_mode = 0;
    return status;
}

// Everything a descriptor still reads, from the start: a file that was
// unlinked meanwhile included.
std::string read_from_start(int fd) {
    std::string bytes;
    char buffer[256];
    for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, bytes.size())) > 0;) {
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

// Runs `body` in a forked child that meets the file system's permission
// checks as an ordinary user does, root's capabilities to pass them dropped:
// a file of mode 0400 is not writable to it, nor a folder of mode 0500.
// Whether it returned true.
bool as_ordinary_user(const std::function<bool()>& body) {
    return testing::run_in_child([&] {
               for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                   testing::drop_effective_capability(capability);
               }
               return body() ? 0 : 1;
           }).exit_code == 0;
}

TEST_F(SecretFileFolderTest, MakesOneReadOnlyFilePerNameInAFolderOfItsOwn) {
    Result<SecretFileFolder> folder = SecretFileFolder::make_in(base_.path());
    ASSERT_TRUE(folder.has_value()) << folder.error().to_text();
    const fs::path& path = folder->path();
    EXPECT_EQ(path.parent_path(), base_.path());
    EXPECT_EQ(run_folder_pid(path.filename().string()), ::getpid());
    const struct stat folder_status = status_of(path);
    EXPECT_TRUE(S_ISDIR(folder_status.st_mode));
    EXPECT_EQ(folder_status.st_mode & 07777, 0700u);
    EXPECT_EQ(folder_status.st_uid, ::geteuid());

    const Result<fs::path> key = folder->file_for("DEPLOY_KEY", kKey);
    ASSERT_TRUE(key.has_value()) << key.error().to_text();
    EXPECT_EQ(*key, path / "DEPLOY_KEY");
    const struct stat key_status = status_of(*key);
    EXPECT_TRUE(S_ISREG(key_status.st_mode));
    EXPECT_EQ(key_status.st_mode & 07777, 0400u);
    EXPECT_EQ(key_status.st_uid, ::geteuid());
    EXPECT_EQ(testing::read_file(*key), kKey);

    // A name asked for again is the same file, as it was.
    EXPECT_EQ(folder->file_for("DEPLOY_KEY", "another value"), key);
    EXPECT_EQ(testing::read_file(*key), kKey);
    const Result<fs::path> empty = folder->file_for("EMPTY", "");
    ASSERT_TRUE(empty.has_value()) << empty.error().to_text();
    EXPECT_EQ(testing::read_file(*empty), "");
    EXPECT_EQ(names_in(path), (std::set<std::string>{"DEPLOY_KEY", "EMPTY"}));
}

// Gone, it leaves nothing in its folder's place, and the memory that held
// each file, which a descriptor opened beforehand still reads, holds zeros:
// the run's files, one of them moved out by the command, and a copy that the
// command left in a folder it closed to writing. A file it linked in from
// elsewhere only loses that name: what its other name holds is not its to wipe.
TEST_F(SecretFileFolderTest, WhenItGoesEveryFileIsWipedAndEverythingRemoved) {
    std::optional<SecretFileFolder> folder;
    {
        Result<SecretFileFolder> made = SecretFileFolder::make_in(base_.path());
        ASSERT_TRUE(made.has_value()) << made.error().to_text();
        folder.emplace(std::move(*made));
    }
    const Result<fs::path> key = folder->file_for("DEPLOY_KEY", kKey);
    ASSERT_TRUE(key.has_value()) << key.error().to_text();
    const UniqueFd key_seen(::open(key->c_str(), O_RDONLY | O_CLOEXEC));
    const Result<fs::path> moved = folder->file_for("MOVED_KEY", kKey);
    ASSERT_TRUE(moved.has_value()) << moved.error().to_text();
    const UniqueFd moved_seen(::open(moved->c_str(), O_RDONLY | O_CLOEXEC));
    fs::create_directory(base_ / "elsewhere");
    fs::rename(*moved, base_ / "elsewhere" / "MOVED_KEY");
    const fs::path left = folder->path() / "left";
    fs::create_directory(left);
    testing::write_file(left / "copy", kKey);
    const UniqueFd copy_seen(::open((left / "copy").c_str(), O_RDONLY | O_CLOEXEC));
    ::chmod((left / "copy").c_str(), 0400);
    ::chmod(left.c_str(), 0500);
    fs::create_symlink(base_.path(), folder->path() / "link");
    testing::write_file(base_ / "elsewhere" / "notes", "my notes\n");
    fs::create_hard_link(base_ / "elsewhere" / "notes", folder->path() / "linked");

    ASSERT_TRUE(as_ordinary_user([&] {
        folder.reset();
        return true;
    }));
    EXPECT_EQ(names_in(base_.path()), std::set<std::string>{"elsewhere"});
    for (const int seen : {key_seen.get(), moved_seen.get(), copy_seen.get()}) {
        EXPECT_EQ(read_from_start(seen), std::string(kKey.size(), '\0'));
    }
    EXPECT_EQ(testing::read_file(base_ / "elsewhere" / "notes"), "my notes\n");
}

// A run killed before it could clean up leaves its folder behind; the next
// run that makes files removes it, wiping its files, but no folder that a
// run may still use or that is not this user's.
TEST_F(SecretFileFolderTest, ANewFolderFirstSweepsAwayWhatDeadRunsLeft) {
    const std::string dead = std::to_string(testing::reaped_pid());
    const std::string live = std::to_string(::getpid());
    struct LeftFolder {
        std::string name;
        bool swept;
    };
    std::vector<LeftFolder> folders = {
        {"quillbox-" + dead + "-a1B2c3", true},
        {"quillbox-" + live + "-a1B2c3", false},  // its run still lives
        {"quillbox-" + dead + "-locked", false},  // its lock still held
        {"quillbox-" + dead + "-a1B2c3-x", false},
        {"quillbox-" + dead, false},
        {"quillbox--" + dead + "-a1B2c3", false},
        {"other-" + dead + "-a1B2c3", false},
    };
    if (::geteuid() == 0) folders.push_back({"quillbox-" + dead + "-nobody", false});
    std::vector<UniqueFd> values_seen;
    for (const LeftFolder& folder : folders) {
        const fs::path path = base_ / folder.name;
        fs::create_directory(path);
        testing::write_file(path / "DEPLOY_KEY", kKey);
        values_seen.emplace_back(::open((path / "DEPLOY_KEY").c_str(), O_RDONLY | O_CLOEXEC));
        ::chmod((path / "DEPLOY_KEY").c_str(), 0400);
        ::chmod(path.c_str(), 0700);
    }
    const UniqueFd lock_holder(::open((base_ / folders[2].name).c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_EQ(::flock(lock_holder.get(), LOCK_EX), 0);
    if (::geteuid() == 0) {
        // Another user's, open to all as one planted in a shared /dev/shm might be.
        const fs::path planted = base_ / folders.back().name;
        ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chmod(planted.c_str(), 0777), 0);
    }

    ASSERT_TRUE(
        as_ordinary_user([&] { return SecretFileFolder::make_in(base_.path()).has_value(); }));
    for (std::size_t i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(folders[i].name);
        EXPECT_EQ(fs::exists(base_ / folders[i].name), !folders[i].swept);
        EXPECT_EQ(read_from_start(values_seen[i].get()),
                  folders[i].swept ? std::string(kKey.size(), '\0') : std::string(kKey));
    }
    // The new run's own folder went with it: only what was kept is left.
    EXPECT_EQ(names_in(base_.path()).size(), folders.size() - 1);
}

TEST_F(SecretFileFolderTest, ABaseThatCannotBeOpenedIsAnOsError) {
    const fs::path missing = base_ / "missing";
    const Result<SecretFileFolder> folder = SecretFileFolder::make_in(missing);
    ASSERT_FALSE(folder.has_value());
    EXPECT_EQ(
        folder.error(),
        CoreError(errors::OsError{ENOENT}).in_circumstance("opening \"" + missing.string() + "\""));
}

}  // namespace
}  // namespace quillbox
