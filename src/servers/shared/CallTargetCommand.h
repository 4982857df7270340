// The regular handler of a command answered by one call of the application
// runtime: the request body read as a parameter record by the resource's
// serializer, the record handed to the call target's operation, the result
// written back by the same serializer as the answer's document.
//
// A server declares each such command as a class derived from
// CallTargetCommand that names its operations, and its handler runs it:
//
//   struct ChildFields : CallTargetCommand<ChildFields, host::IDcsSerializer, host::DcsFieldsQuery,
//                                          host::DcsFields> {
//       static constexpr auto serializer = &host::ICallSerializers::getDcsSerializer;
//       static constexpr auto read = &Serializer::readFieldsQuery;
//       static constexpr auto call = &Target::getChildFields;
//       static constexpr auto write = &Serializer::writeFields;
//       static constexpr Options options{.descriptionResource = u"dcs", .descriptionCommand = u"getChildFields"};
//   };
//   void DcsServer::getChildFields(zorv::IRequestContext* context) { ChildFields::run(context); }
//
// The members a command names:
//   serializer  ICallSerializers* -> ComPtr<S>: the resource serializer (S is
//               Serializer or an interface that answers it); absent when
//               Serializer is void (no body and a simple result).
//   read        (Serializer*, IDataObjectFactory*, IXmlReader*, IKeboSerializationContext*, Record&);
//               absent when Record is void: the command reads no body. A
//               request without the body it needs is refused with 400.
//   call        (Target*, Record&, Result&, extra...), without Record& when
//               Record is void; returns void, or bool where false answers
//               204 without body. `extra` are the arguments given to run().
//   write       (Serializer*, IDataObjectFactory*, IXmlWriter*, IKeboSerializationContext*, const Result&);
//               absent when options.simpleResult: the result (a text or an
//               interface pointer) is then written as one data-object value.
//   aroundWrite optional, (const Result&, write): runs the given writing of
//               a simple result, doing what its data needs before and after.
// Each member may be a pointer to a member function or a function object.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "answers/CallDescriptionScope.h"
#include "answers/KeboSerializationContext.h"
#include "answers/ResponseDocument.h"
#include "answers/ResponsePreparation.h"
#include "answers/ServerCallDescriptionFactory.h"
#include "components/Kebo.h"
#include "components/Xml.h"
#include "errors/PontrelException.h"
#include "host/Application.h"
#include "host/RequestServices.h"
#include "module/ZorvModule.h"
#include "zorv/Request.h"

namespace zorvcore {

// The steps of CallTargetCommand that do not depend on the command.
namespace calltarget {

// Writes one value as the answer's document: the infobase's serializer
// writes it with the common serializer of the writer's type factory.
void writeSimpleValue(ResponseDocument& document, host::ICallSerializers* serializers, host::IKeboSource* source,
                      core::IUnknown* value);

// The object a simple result is written as.
core::ComPtr<core::IUnknown> simpleValue(const core::WString& text);
template <class I>
core::ComPtr<core::IUnknown> simpleValue(const core::ComPtr<I>& object) {
    return core::ComPtr<core::IUnknown>(object.get());
}

}  // namespace calltarget

template <class Command, class SerializerT, class RecordT, class ResultT, class TargetT = host::ICallTarget>
class CallTargetCommand {
public:
    using Serializer = SerializerT;
    using Record = RecordT;
    using Result = ResultT;
    using Target = TargetT;

    enum class CallTargetTaken {
        AfterRecord,        // once the record is read, right before the call
        BeforeSerializers,  // before the call serializers are taken
    };

    struct Options {
        // With descriptionCommand: the call description "resource.command",
        // current while the handler runs; none when null.
        const char16_t* descriptionResource = nullptr;
        const char16_t* descriptionCommand = nullptr;
        CallTargetTaken callTarget = CallTargetTaken::AfterRecord;
        const ResponseCachePolicy* cachePolicy = nullptr;
        bool simpleResult = false;
    };

    // Answers the request; the dispatch has checked command, method and
    // infobase context. Every failure reaches the caller, with all that was
    // taken released and the previous call description current again.
    template <class... Extra>
    static void run(zorv::IRequestContext* context, Extra&&... extra) {
        checkDeclaration();
        Run handler(context);
        handler.perform(std::forward<Extra>(extra)...);
    }

private:
    // The command's options, or the defaults when it declares none.
    static constexpr Options settings() {
        if constexpr (requires { Command::options; }) return Command::options;
        else return Options{};
    }
    static constexpr bool kReadsBody = !std::is_void_v<Record>;
    static constexpr bool kHasSerializer = !std::is_void_v<Serializer>;

    static constexpr void checkDeclaration() {
        static_assert(kReadsBody == requires { Command::read; }, "a command reads its body exactly when it has a Record");
        static_assert(settings().simpleResult != requires { Command::write; },
                      "a command names write unless its result is simple");
        static_assert(kHasSerializer == requires { Command::serializer; },
                      "a command names its serializer exactly when it has a Serializer");
        static_assert(kHasSerializer || (!kReadsBody && settings().simpleResult),
                      "reading a body or writing a result takes a resource serializer");
    }

    // One run of the handler. The members are declared in the order the
    // steps take them, so that they are released in the reverse order, also
    // when a step throws.
    class Run {
    public:
        explicit Run(zorv::IRequestContext* context) : context_(context) {}
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        template <class... Extra>
        void perform(Extra&&... extra) {
            constexpr Options options = settings();
            if constexpr (options.descriptionResource != nullptr)
                description_.emplace(serverCallDescriptions().createNamePair(options.descriptionResource,
                                                                             options.descriptionCommand));
            request_ = context_->getRequest();
            if constexpr (kReadsBody) {
                reader_ = openRequestXmlReader(context_);
                if (!reader_) throw PontrelException(PontrelException::kBadRequest, request_);
            }
            if constexpr (options.callTarget == CallTargetTaken::BeforeSerializers)
                targetBeforeSerializers_ = takeCallTarget();
            serializers_ = callSerializers(context_);
            if constexpr (kHasSerializer) serializer_ = borrowSerializer(std::invoke(Command::serializer, serializers_.get()));
            keboSource_ = keboSource(context_);
            if constexpr (kReadsBody) readRecord();

            Target* target = targetBeforeSerializers_.get();
            if constexpr (options.callTarget == CallTargetTaken::AfterRecord) {
                targetAfterRecord_ = takeCallTarget();
                target = targetAfterRecord_.get();
            }
            result_.emplace();
            if (!callTarget(target, std::forward<Extra>(extra)...)) {
                startAnswer(context_, 204, nullptr, options.cachePolicy);
                return;
            }
            startAnswer(context_, 200, nullptr, options.cachePolicy);
            document_.emplace(context_);
            writeResult();
            // Finished here, not by letting the writer go: a failure of the
            // last bytes then reaches the gateway, whose error answer
            // replaces the half-written one.
            document_->close();
        }

    private:
        core::ComPtr<Target> takeCallTarget() {
            auto target = core::query<Target>(callTargetObject(context_).get());
            if (!target) throwAssertionFailure("callTarget != nullptr");
            return target;
        }

        // The serializer stays the call serializers' own: the getter's
        // reference is released at once.
        template <class Held>
        static Serializer* borrowSerializer(const core::ComPtr<Held>& held) {
            Serializer* serializer;
            if constexpr (std::is_convertible_v<Held*, Serializer*>) serializer = held.get();
            else serializer = core::query<Serializer>(held.get()).get();
            if (!serializer) throwAssertionFailure("resourceSerializer != nullptr");
            return serializer;
        }

        void readRecord() {
            record_.emplace();
            readingParent_ = serializationParent(context_);
            reading_.emplace(KeboSerializationContext::FactorySource{}, reader_.get(), readingParent_.get());
            auto infoBaseSerializer = fetchSerializer(keboSource_.get());
            std::invoke(Command::read, serializer_, infoBaseSerializer.get(), reader_.get(), &*reading_, *record_);
        }

        // False when the operation answers that there is nothing to send.
        template <class... Extra>
        bool callTarget(Target* target, Extra&&... extra) {
            auto call = [&]() -> decltype(auto) {
                if constexpr (kReadsBody)
                    return std::invoke(Command::call, target, *record_, *result_, std::forward<Extra>(extra)...);
                else return std::invoke(Command::call, target, *result_, std::forward<Extra>(extra)...);
            };
            using Answered = decltype(call());
            static_assert(std::is_void_v<Answered> || std::is_same_v<Answered, bool>,
                          "a call-target operation answers nothing or a truth value");
            if constexpr (std::is_void_v<Answered>) {
                call();
                return true;
            } else {
                return call();
            }
        }

        void writeResult() {
            ResponseDocument& document = *document_;
            if constexpr (settings().simpleResult) {
                const auto write = [&] {
                    calltarget::writeSimpleValue(document, serializers_.get(), keboSource_.get(),
                                                 calltarget::simpleValue(*result_).get());
                };
                if constexpr (requires { Command::aroundWrite; })
                    std::invoke(Command::aroundWrite, std::as_const(*result_), write);
                else write();
            } else {
                auto infoBaseSerializer = fetchSerializer(keboSource_.get());
                std::invoke(Command::write, serializer_, infoBaseSerializer.get(), document.writer(),
                            document.serialization(), std::as_const(*result_));
            }
        }

        using RecordSlot = std::optional<std::conditional_t<kReadsBody, Record, std::monostate>>;
        using SerializerPointer = std::conditional_t<kHasSerializer, Serializer*, void*>;

        zorv::IRequestContext* context_;
        std::optional<CallDescriptionScope> description_;
        host::IHttpRequest* request_ = nullptr;
        core::ComPtr<xml2::IXmlReader> reader_;
        core::ComPtr<Target> targetBeforeSerializers_;
        core::ComPtr<host::ICallSerializers> serializers_;
        SerializerPointer serializer_ = nullptr;
        core::ComPtr<host::IKeboSource> keboSource_;
        RecordSlot record_;
        core::ComPtr<kebo::IKeboSerializationContext> readingParent_;
        std::optional<KeboSerializationContext> reading_;
        core::ComPtr<Target> targetAfterRecord_;
        std::optional<Result> result_;
        // The writer and the writing context over it: letting the writer go
        // finishes the answer's document.
        std::optional<ResponseDocument> document_;
    };
};

}  // namespace zorvcore
