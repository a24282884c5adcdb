#include "kit/foundation/PrivateFolder.h"

#include "kit/foundation/PosixAcl.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <grp.h>
#include <mutex>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

/// getpwent walks one cursor shared by the whole process.
std::mutex s_accountsMutex;

struct Person {
    uid_t user;
    gid_t group;

    bool isOther(uid_t someone) const { return someone != user && someone != 0; }
};

Error refusal(const std::string& message) {
    return makeError("sandbox", message);
}

std::optional<uid_t> userNamed(const char* name) {
    std::vector<char> buffer(16 * 1024);
    passwd entry {};
    passwd* found = nullptr;
    if (::getpwnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return found->pw_uid;
}

/// Whether a user other than the person (and root) is in the group: named among its members, or
/// with it as their own group.
bool groupHasAnotherMember(gid_t gid, const Person& person) {
    std::vector<char> buffer(64 * 1024);
    group entry {};
    group* found = nullptr;
    // A group the system cannot list may hold anyone.
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return true;
    for (char** member = found->gr_mem; member && *member; ++member) {
        const auto user = userNamed(*member);
        if (!user || person.isOther(*user)) return true;
    }
    std::lock_guard lock(s_accountsMutex);
    ::setpwent();
    bool another = false;
    while (const passwd* account = ::getpwent())
        if (account->pw_gid == gid && person.isOther(account->pw_uid)) {
            another = true;
            break;
        }
    ::endpwent();
    return another;
}

/// A group may write for the person alone only when it is the person's own and nobody else is in it.
bool groupLetsAnotherWrite(gid_t gid, const Person& person) {
    return gid != person.group || groupHasAnotherMember(gid, person);
}

/// Why the ACL lets another user than the person write, or nothing. `owningGroup` is the group
/// its group entry stands for.
std::optional<std::string> aclWriter(const PosixAcl& acl, gid_t owningGroup, const Person& person) {
    using Tag = PosixAcl::Tag;
    for (const auto& entry : acl.entries()) {
        if (!acl.letsWrite(entry)) continue;
        switch (entry.tag) {
        case Tag::User:
            if (person.isOther(entry.id))
                return "an ACL entry lets user " + std::to_string(entry.id) + " write";
            break;
        case Tag::Group:
            if (groupLetsAnotherWrite(entry.id, person))
                return "an ACL entry lets group " + std::to_string(entry.id) + " write";
            break;
        case Tag::GroupObj:
            if (groupLetsAnotherWrite(owningGroup, person))
                return "its group " + std::to_string(owningGroup) + " may write, and not only you are in it";
            break;
        case Tag::Other:
            return "anyone may write";
        case Tag::UserObj:
        case Tag::Mask:
            break;
        }
    }
    return std::nullopt;
}

/// Why another user than the person may write into the folder, or nothing: its mode bits, and
/// its ACL where it has one (the group bits then are the ACL's mask).
Result<std::optional<std::string>> otherWriter(
    const fs::path& folder, const struct stat& info, const Person& person) {
    if (info.st_mode & S_IWOTH) return std::optional<std::string>("anyone may write");
    auto acl = PosixAcl::read(folder, PosixAcl::Kind::Access);
    if (!acl) return acl.error();
    if (!acl->isEmpty()) return aclWriter(*acl, info.st_gid, person);
    if ((info.st_mode & S_IWGRP) && groupLetsAnotherWrite(info.st_gid, person))
        return std::optional<std::string>(
            "its group " + std::to_string(info.st_gid) + " may write, and not only you are in it");
    return std::optional<std::string>();
}

/// A folder on the way must keep what is in it where it is: nobody but the person and root may
/// own it, and nobody else may rename in it unless the sticky bit lets each keep their own.
Result<void> checkFolderOnTheWay(
    const fs::path& folder, const struct stat& info, const fs::path& wanted, const Person& person) {
    const std::string lets
        = folder.string() + " lets another user replace " + wanted.string() + " or what is in it";
    if (person.isOther(info.st_uid))
        return refusal(lets + ": it belongs to user " + std::to_string(info.st_uid));
    if (info.st_mode & S_ISVTX) return {};
    auto writer = otherWriter(folder, info, person);
    if (!writer) return writer.error();
    if (*writer) return refusal(lets + ": " + **writer);
    return {};
}

/// The folder itself: the person's, writable by nobody else, and giving nobody else what is made in it.
Result<void> checkTheFolder(const fs::path& real, const fs::path& wanted, const Person& person) {
    struct stat info { };
    if (::lstat(real.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return refusal(wanted.string() + " is not a folder");
    if (info.st_uid != person.user) return refusal(wanted.string() + " belongs to another user");
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return refusal(wanted.string() + " can be written by other users");
    // The group bits are the access ACL's mask: with no group write, no entry lets another write.
    auto inherited = PosixAcl::read(real, PosixAcl::Kind::Default);
    if (!inherited) return refusal(inherited.error().message);
    if (auto writer = aclWriter(*inherited, info.st_gid, person))
        return refusal(
            wanted.string() + " gives what is made in it to other users (its default ACL: " + *writer + ")");
    return {};
}

Result<fs::path> linkTarget(const fs::path& link) {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t size = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (size < 0) return refusal("cannot read " + link.string() + ": " + std::strerror(errno));
    if (size_t(size) >= buffer.size()) return refusal(link.string() + " points too far");
    return fs::path(std::string(buffer.data(), size_t(size)));
}

} // namespace

Result<fs::path> PrivateFolder::resolve(const fs::path& folder) {
    std::error_code error;
    // Not normalised: a step up after a link goes where the kernel would take it.
    const fs::path wanted = fs::absolute(folder, error);
    if (error) return refusal("cannot find " + folder.string() + ": " + error.message());
    const Person person {::geteuid(), ::getegid()};
    const fs::path below = wanted.relative_path();
    std::deque<fs::path> pending(below.begin(), below.end());
    fs::path resolved = wanted.root_path();
    struct stat info { };
    if (::lstat(resolved.c_str(), &info) != 0) return refusal("cannot read " + resolved.string());
    if (auto root = checkFolderOnTheWay(resolved, info, wanted, person); !root) return root.error();
    int links = 0;
    bool missing = false;
    while (!pending.empty()) {
        const fs::path part = pending.front();
        pending.pop_front();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Out of a folder that is not there, the rest would go where nothing was checked.
            if (missing) return refusal(wanted.string() + " goes up out of a folder that does not exist");
            resolved = resolved.parent_path();
            continue;
        }
        const fs::path next = resolved / part;
        if (missing) {
            resolved = next;
            continue;
        }
        if (::lstat(next.c_str(), &info) != 0) {
            if (errno != ENOENT) return refusal("cannot read " + next.string() + ": " + std::strerror(errno));
            // Made later, in the last folder checked.
            missing = true;
            resolved = next;
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            if (person.isOther(info.st_uid))
                return refusal(next.string() + " is a link of another user, who could point it elsewhere");
            if (++links > kMaxLinks) return refusal(wanted.string() + " goes through too many links");
            auto target = linkTarget(next);
            if (!target) return target.error();
            if (target->is_absolute()) resolved = target->root_path();
            const fs::path rest = target->relative_path();
            pending.insert(pending.begin(), rest.begin(), rest.end());
            continue;
        }
        if (!S_ISDIR(info.st_mode)) return refusal(next.string() + " is not a folder");
        resolved = next;
        // The last folder is the one asked for, checked as such below.
        if (pending.empty()) break;
        if (auto safe = checkFolderOnTheWay(resolved, info, wanted, person); !safe) return safe.error();
    }
    if (!missing)
        if (auto mine = checkTheFolder(resolved, wanted, person); !mine) return mine.error();
    return resolved;
}
