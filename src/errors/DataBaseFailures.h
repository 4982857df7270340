// The codes of the database's failures that are the database's own fault,
// neither a refusal of service nor a failure a repeat could mend: the call
// answers them as any failure, the form server as its failed operation.
#pragma once
#include <cstdint>

namespace zorvcore {

constexpr bool isGeneralDataBaseFailure(std::int32_t code) {
    switch (code) {
    case 0: case 1: case 2: case 7: case 8: case 9: case 10: case 11: case 12: case 13: case 14: case 15:
    case 16: case 17: case 19: case 23: case 28: case 29: case 30: case 31: case 35: case 42:
        return true;
    default: return false;
    }
}

}  // namespace zorvcore
