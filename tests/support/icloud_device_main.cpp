// Plays another device of the same iCloud account on the stand-in's container folder:
//   icloud-device --root CONTAINER add|conflict REL FILE
//   icloud-device --root CONTAINER remove|evict|resolve REL
// REL lies below the container, for example "Documents/Rec.mp3".
#include <cstdio>
#include <string>

#include "foundation/FileManager.h"
#include "support/OtherDevice.h"

int main(int argc, char** argv)
{
    if (argc < 5 || std::string(argv[1]) != "--root") {
        std::fprintf(stderr, "usage: icloud-device --root CONTAINER add|conflict REL FILE | remove|evict|resolve REL\n");
        return 2;
    }
    testing_support::OtherDevice device(argv[2]);
    std::string const verb = argv[3], rel = argv[4];
    fnd::Status status = fnd::Status::failure("unknown command " + verb);
    if ((verb == "add" || verb == "conflict") && argc == 6) {
        auto bytes = fnd::FileManager::readFile(argv[5], &status);
        if (bytes)
            status = verb == "add" ? device.add(rel, *bytes) : device.conflict(rel, *bytes);
    } else if (verb == "remove" && argc == 5) {
        status = device.remove(rel);
    } else if (verb == "evict" && argc == 5) {
        status = device.evict(rel);
    } else if (verb == "resolve" && argc == 5) {
        status = device.resolve(rel);
    }
    if (!status) {
        std::fprintf(stderr, "icloud-device: %s\n", status.message.c_str());
        return 1;
    }
    return 0;
}
