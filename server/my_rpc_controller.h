// The controller handed to every call: it holds nothing and answers every question the same way.
#pragma once

#include <google/protobuf/service.h>

#include <string>

class MyRpcController : public google::protobuf::RpcController {
public:
    ~MyRpcController() override = default;
    void Reset() override {}
    bool Failed() const override { return true; }
    std::string ErrorText() const override { return {}; }
    void StartCancel() override {}
    void SetFailed(const std::string&) override {}
    bool IsCanceled() const override { return true; }
    void NotifyOnCancel(google::protobuf::Closure*) override {}
};
