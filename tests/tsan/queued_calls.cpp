// Linked into every program that uses the core in a ThreadSanitizer build
// (PARLAVENT_TSAN).
//
// A call handed to another thread with QMetaObject::invokeMethod runs after
// everything the caller did before handing it over: Qt's event queue takes
// the call under a lock. Debian's Qt is not built with the sanitizer, so it
// cannot see that lock, and every such hand-over (a task to the engine
// thread, its done handler, the bar, a message box) would be reported as a
// race in our code. This replaces the call Qt's invokeMethod templates make
// from our code and tells the sanitizer about that order, one hand-over at
// a time: the caller's past before the call, and for a blocking call the
// call's effects before the caller goes on. Nothing more is ordered, so a
// real race around a hand-over is still reported.
#include <QObject>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>

namespace {

using InvokeMethodImpl = bool (*)(QObject *, QtPrivate::QSlotObjectBase *,
                                  Qt::ConnectionType, void *);

// The call, wrapped: the sanitizer's acquire and release on the wrapper's
// address around it.
class OrderedCall : public QtPrivate::QSlotObjectBase {
public:
  explicit OrderedCall(QtPrivate::QSlotObjectBase *call)
      : QSlotObjectBase(&impl), call_(call) {}

private:
  static void impl(int which, QSlotObjectBase *self, QObject *receiver,
                   void **args, bool *ret) {
    auto *ordered = static_cast<OrderedCall *>(self);
    switch (which) {
    case Destroy:
      // A call dropped unrun is freed where its event is.
      __tsan_acquire(ordered);
      ordered->call_->destroyIfLastRef();
      delete ordered;
      break;
    case Call:
      __tsan_acquire(ordered);
      ordered->call_->call(receiver, args);
      __tsan_release(ordered);
      break;
    case Compare:
      *ret = ordered->call_->compare(args);
      break;
    }
  }

  QtPrivate::QSlotObjectBase *call_;
};

InvokeMethodImpl QtInvokeMethodImpl() {
  static const auto real = reinterpret_cast<InvokeMethodImpl>(
      dlvsym(RTLD_NEXT,
             "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15"
             "QSlotObjectBaseEN2Qt14ConnectionTypeEPv",
             "Qt_6"));
  if (!real) {
    std::fprintf(stderr,
                 "tsan: QMetaObject::invokeMethodImpl not found in "
                 "Qt 6; the queued-call ordering cannot be modelled.\n");
    std::abort();
  }
  return real;
}

} // namespace

bool QMetaObject::invokeMethodImpl(QObject *object,
                                   QtPrivate::QSlotObjectBase *slot,
                                   Qt::ConnectionType type, void *ret) {
  auto *ordered = new OrderedCall(slot);
  // Kept past Qt's own reference, for the acquire after a blocking call.
  ordered->ref();
  __tsan_release(ordered);
  const bool invoked = QtInvokeMethodImpl()(object, ordered, type, ret);
  if (type == Qt::BlockingQueuedConnection)
    __tsan_acquire(ordered);
  ordered->destroyIfLastRef();
  return invoked;
}
