// A module planted where only a relative search would find it: loading it leaves a mark.
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

__attribute__((constructor)) static void leaveMark()
{
    if (const char* mark = std::getenv("LINKWATCH_PLANTED_MARK"))
        ::close(::open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
}
