#include "pt_reader_thread.h"

#include <memory>
#include <sys/resource.h>
#include <system_error>

namespace {

void* run(void* argument)
{
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

// The process's default thread attributes, with the reader's stack in place of the system's
// default one; a stack size the process chose itself for its threads is kept.
int reader_attributes(pthread_attr_t& attributes)
{
    int error = pthread_getattr_default_np(&attributes);
    if (error != 0)
        return error;
    size_t size = 0;
    rlimit limit{};
    if (pthread_attr_getstacksize(&attributes, &size) == 0 && getrlimit(RLIMIT_STACK, &limit) == 0 &&
        (limit.rlim_cur == RLIM_INFINITY || size == limit.rlim_cur))
        error = pthread_attr_setstacksize(&attributes, cReaderThread::kStackSize);
    return error;
}

} // namespace

cReaderThread::~cReaderThread()
{
    if (started && !is_current())
        join();
}

void cReaderThread::start(std::function<void()> body)
{
    pthread_attr_t attributes;
    int error = reader_attributes(attributes);
    auto* argument = new std::function<void()>(std::move(body));
    if (error == 0)
        error = pthread_create(&handle, &attributes, run, argument);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        delete argument;
        throw std::system_error(error, std::generic_category(), "pthread_create");
    }
    started = true;
}

bool cReaderThread::is_current() const { return started && pthread_equal(handle, pthread_self()) != 0; }

void cReaderThread::join()
{
    pthread_join(handle, nullptr);
    started = false;
}
