/*
 * Holds the work it is given and runs it with the inherited abort flag.
 */
#include "ai/background_call.h"

BackgroundCall::BackgroundCall(Work work) : AbandonableThread(nullptr), work_(std::move(work))
{
}

void BackgroundCall::cancel()
{
    abandon();
}

void BackgroundCall::run()
{
    work_(&_abort);
}
