#pragma once
// A TThread whose body is a lambda, with Synchronize and Queue open to it.

#include <functional>

#include "platform/Thread.h"

namespace korv::test {

class LambdaThread : public TThread {
  public:
    explicit LambdaThread(std::function<void(LambdaThread&)> body) : body_(std::move(body)) {}
    ~LambdaThread() override { StopThread(); }
    using TThread::Queue;
    using TThread::Synchronize;

  protected:
    void Execute() override { body_(*this); }

  private:
    std::function<void(LambdaThread&)> body_;
};

}  // namespace korv::test
