#include "platform/linux/avahi_service_browser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <atomic>
#include <cstdio>
#include <set>

#include "base/task_queue.h"

namespace tovrane {

namespace {

std::string describe(int error) { return avahi_strerror(error); }

BrowsedService sightingOf(AvahiIfIndex interface, AvahiProtocol protocol, const char* name,
                          const char* type, const char* domain) {
  return {name, type, domain, interface,
          protocol == AVAHI_PROTO_INET6 ? IpProtocol::ipv6 : IpProtocol::ipv4};
}

bool isLinkLocalIPv6(const AvahiAddress& address) {
  return address.proto == AVAHI_PROTO_INET6 && address.data.ipv6.address[0] == 0xfe &&
         (address.data.ipv6.address[1] & 0xc0) == 0x80;
}

}  // namespace

// Avahi objects and the fields marked below are touched under Avahi's poll lock: the poll thread
// holds it while it runs callbacks, every other caller takes it.
struct AvahiServiceBrowser::Impl {
  // One running browse or resolve. Its callbacks are posted to the queue and run only while
  // `alive`, which the handle clears first thing when it goes.
  class Op {
   public:
    explicit Op(TaskQueue& queue) : queue_(queue) {}
    virtual ~Op() = default;
    // Under the lock: creates the Avahi object, or reports why it cannot.
    virtual void begin(AvahiClient* client) = 0;
    virtual void fail(const std::string& reason) = 0;
    // Under the lock. The client is gone, and with it this operation's Avahi object.
    virtual void clientLost(const std::string& reason) = 0;
    // Under the lock: frees the Avahi object, if any.
    virtual void release() = 0;

    void kill() { alive_->store(false); }

   protected:
    template <typename Handler, typename... Arguments>
    void post(const Handler& handler, Arguments... arguments) {
      queue_.post([alive = alive_, handler, arguments...] {
        if (alive->load()) handler(arguments...);
      });
    }

   private:
    TaskQueue& queue_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  };

  // An operation backed by one Avahi object, which `Free` frees.
  template <typename Object, int (*Free)(Object*)>
  class OpOn : public Op {
   public:
    using Op::Op;
    void clientLost(const std::string& reason) override {
      if (object_ == nullptr) return;
      object_ = nullptr;  // freed with the client
      fail(reason);
    }
    void release() override {
      if (object_ != nullptr) Free(object_);
      object_ = nullptr;
    }

   protected:
    Object* object_ = nullptr;
  };

  class BrowseOp;
  class ResolveOp;
  class Handle;

  explicit Impl(TaskQueue& queue) : queue(queue) {}
  ~Impl();

  // Under the lock: a running client, connecting first when there is none. nullptr with the
  // reason when the daemon cannot be reached.
  AvahiClient* runningClient(std::string& reason);
  static std::unique_ptr<ServiceBrowser::Operation> start(const std::shared_ptr<Impl>& impl,
                                                          std::unique_ptr<Op> op);

  static void clientChanged(AvahiClient* client, AvahiClientState state, void* self);

  TaskQueue& queue;
  AvahiThreadedPoll* poll = nullptr;
  bool pollRunning = false;
  // Under the lock.
  AvahiClient* client = nullptr;
  bool clientFailed = false;
  std::set<Op*> ops;
};

class AvahiServiceBrowser::Impl::BrowseOp final
    : public OpOn<::AvahiServiceBrowser, avahi_service_browser_free> {
 public:
  BrowseOp(TaskQueue& queue, std::string type, std::string domain, BrowseHandlers handlers)
      : OpOn(queue),
        type_(std::move(type)),
        domain_(std::move(domain)),
        handlers_(std::move(handlers)) {}

  void begin(AvahiClient* client) override {
    object_ =
        avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type_.c_str(),
                                  domain_.c_str(), AvahiLookupFlags(0), &BrowseOp::changed, this);
    if (object_ == nullptr) fail(describe(avahi_client_errno(client)));
  }
  void fail(const std::string& reason) override { post(handlers_.failed, reason); }

 private:
  static void changed(::AvahiServiceBrowser* browser, AvahiIfIndex interface,
                      AvahiProtocol protocol, AvahiBrowserEvent event, const char* name,
                      const char* type, const char* domain, AvahiLookupResultFlags, void* self) {
    auto& op = *static_cast<BrowseOp*>(self);
    switch (event) {
      case AVAHI_BROWSER_NEW:
        op.post(op.handlers_.found, sightingOf(interface, protocol, name, type, domain));
        break;
      case AVAHI_BROWSER_REMOVE:
        op.post(op.handlers_.removed, sightingOf(interface, protocol, name, type, domain));
        break;
      case AVAHI_BROWSER_FAILURE:
        op.fail(describe(avahi_client_errno(avahi_service_browser_get_client(browser))));
        break;
      case AVAHI_BROWSER_ALL_FOR_NOW:
      case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
  }

  const std::string type_;
  const std::string domain_;
  BrowseHandlers handlers_;
};

class AvahiServiceBrowser::Impl::ResolveOp final
    : public OpOn<AvahiServiceResolver, avahi_service_resolver_free> {
 public:
  ResolveOp(TaskQueue& queue, BrowsedService service, ResolveHandler handler)
      : OpOn(queue), service_(std::move(service)), handler_(std::move(handler)) {}

  void begin(AvahiClient* client) override {
    const AvahiProtocol protocol =
        service_.protocol == IpProtocol::ipv6 ? AVAHI_PROTO_INET6 : AVAHI_PROTO_INET;
    object_ = avahi_service_resolver_new(client, service_.interfaceIndex, protocol,
                                         service_.name.c_str(), service_.type.c_str(),
                                         service_.domain.c_str(), AVAHI_PROTO_UNSPEC,
                                         AvahiLookupFlags(0), &ResolveOp::changed, this);
    if (object_ == nullptr) fail(describe(avahi_client_errno(client)));
  }
  void fail(const std::string& reason) override {
    post(handler_, std::optional<SocketAddress>(), reason);
  }

 private:
  static void changed(AvahiServiceResolver* resolver, AvahiIfIndex interface, AvahiProtocol,
                      AvahiResolverEvent event, const char*, const char*, const char*, const char*,
                      const AvahiAddress* address, std::uint16_t port, AvahiStringList*,
                      AvahiLookupResultFlags, void* self) {
    auto& op = *static_cast<ResolveOp*>(self);
    if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
      char text[AVAHI_ADDRESS_STR_MAX];
      avahi_address_snprint(text, sizeof text, address);
      SocketAddress found{text, 0, port};
      // Without its interface a link-local address cannot be reached.
      if (isLinkLocalIPv6(*address) && interface > 0) {
        found.scopeId = static_cast<std::uint32_t>(interface);
      }
      op.post(op.handler_, std::optional<SocketAddress>(found), std::string());
    } else {
      op.fail(describe(avahi_client_errno(avahi_service_resolver_get_client(resolver))));
    }
    op.release();  // one answer is all a resolve gives
  }

  const BrowsedService service_;
  ResolveHandler handler_;
};

// Ending an operation: its callbacks stop first, then its Avahi object is freed under the lock.
// The handle keeps the client's thread alive for as long as the operation exists.
class AvahiServiceBrowser::Impl::Handle final : public ServiceBrowser::Operation {
 public:
  Handle(std::shared_ptr<Impl> impl, std::unique_ptr<Op> op)
      : impl_(std::move(impl)), op_(std::move(op)) {}
  ~Handle() override {
    op_->kill();
    if (impl_->poll == nullptr) return;
    avahi_threaded_poll_lock(impl_->poll);
    op_->release();
    impl_->ops.erase(op_.get());
    avahi_threaded_poll_unlock(impl_->poll);
  }

 private:
  std::shared_ptr<Impl> impl_;
  std::unique_ptr<Op> op_;
};

AvahiServiceBrowser::Impl::~Impl() {
  if (poll == nullptr) return;
  if (pollRunning) avahi_threaded_poll_stop(poll);
  if (client != nullptr) avahi_client_free(client);
  avahi_threaded_poll_free(poll);
}

void AvahiServiceBrowser::Impl::clientChanged(AvahiClient* changed, AvahiClientState state,
                                              void* self) {
  if (state != AVAHI_CLIENT_FAILURE) return;
  // The daemon went away (or was never there, during avahi_client_new). The client cannot be
  // freed inside its own callback: the next operation replaces it.
  auto& impl = *static_cast<Impl*>(self);
  impl.clientFailed = true;
  const std::string reason = describe(avahi_client_errno(changed));
  for (Op* op : impl.ops) op->clientLost(reason);
}

AvahiClient* AvahiServiceBrowser::Impl::runningClient(std::string& reason) {
  if (client != nullptr && clientFailed) {
    avahi_client_free(client);
    client = nullptr;
  }
  if (client == nullptr) {
    clientFailed = false;
    int error = AVAHI_OK;
    // No AVAHI_CLIENT_NO_FAIL: a missing daemon fails here at once instead of being waited for.
    client = avahi_client_new(avahi_threaded_poll_get(poll), AvahiClientFlags(0),
                              &Impl::clientChanged, this, &error);
    if (client == nullptr) {
      clientFailed = false;
      reason = describe(error);
      return nullptr;
    }
  }
  return client;
}

AvahiServiceBrowser::AvahiServiceBrowser(TaskQueue& queue) : impl_(std::make_shared<Impl>(queue)) {
  impl_->poll = avahi_threaded_poll_new();
  if (impl_->poll == nullptr) return;
  impl_->pollRunning = avahi_threaded_poll_start(impl_->poll) >= 0;
  if (!impl_->pollRunning) {
    avahi_threaded_poll_free(impl_->poll);
    impl_->poll = nullptr;
  }
}

AvahiServiceBrowser::~AvahiServiceBrowser() = default;

std::unique_ptr<ServiceBrowser::Operation> AvahiServiceBrowser::Impl::start(
    const std::shared_ptr<Impl>& impl, std::unique_ptr<Op> op) {
  if (impl->poll == nullptr) {
    op->fail("the Avahi client thread could not be started");
  } else {
    avahi_threaded_poll_lock(impl->poll);
    std::string reason;
    if (AvahiClient* client = impl->runningClient(reason)) {
      op->begin(client);
    } else {
      op->fail(reason);
    }
    impl->ops.insert(op.get());
    avahi_threaded_poll_unlock(impl->poll);
  }
  return std::make_unique<Handle>(impl, std::move(op));
}

std::unique_ptr<ServiceBrowser::Operation> AvahiServiceBrowser::browse(const std::string& type,
                                                                       const std::string& domain,
                                                                       BrowseHandlers handlers) {
  return Impl::start(
      impl_, std::make_unique<Impl::BrowseOp>(impl_->queue, type, domain, std::move(handlers)));
}

std::unique_ptr<ServiceBrowser::Operation> AvahiServiceBrowser::resolve(
    const BrowsedService& service, ResolveHandler handler) {
  return Impl::start(impl_,
                     std::make_unique<Impl::ResolveOp>(impl_->queue, service, std::move(handler)));
}

}  // namespace tovrane
