// Table entries of a resource: added under a handle unique in the firmware, removed, cleared;
// periodic and repeat messages transmitted at their interval while the channel is active.
#include "fw_firmware.h"
#include "fw_frames.h"
#include "pt_resource_requests.h"
#include "pt_responses.h"

void cFirmware::table_add(const sRequest& request, sResourceState& resource, sController& controller)
{
    sTableEntry entry;
    uint32_t refusal = eFailed;
    std::string why;
    if (!parse_table_entry(request.frame.bytes, entry, refusal, why)) {
        refuse(request, refusal, why);
        return;
    }
    size_t used = 0;
    for (const auto& other : resource.entries)
        used += other.second.table == entry.table ? 1 : 0;
    if (used >= table_capacity(entry.table)) {
        refuse(request, eExceededLimit, "Table full");
        return;
    }
    entry.handle = nextHandle++;
    resource.entries[entry.handle] = entry;
    answer(request, encoded(kTableHandleReplySize, [&](uint8_t* frame) {
               return encode_table_handle_reply(frame, answer_header(request), eSuccess, entry.handle);
           }));
    if (entry.table == tablePeriodic || entry.table == tableRepeat)
        schedule_periodic(request.address, entry.handle, controller.epoch, clock_type::now());
}

void cFirmware::table_remove(const sRequest& request, sResourceState& resource)
{
    const std::optional<sTableRemove> remove = request_fields(request, decode_table_remove);
    if (!remove)
        return;
    const auto it = resource.entries.find(remove->handle);
    if (it == resource.entries.end() || it->second.table != remove->table) {
        refuse(request, eInvalidEntry, "No such entry");
        return;
    }
    resource.entries.erase(it);
    reply(request, eSuccess);
}

void cFirmware::table_clear(const sRequest& request, sResourceState& resource)
{
    const std::optional<uint32_t> cleared = request_fields(request, decode_table_clear);
    if (!cleared)
        return;
    const uint32_t table = *cleared;
    if (!is_table(table)) {
        refuse(request, eInvalidValue, "No such table");
        return;
    }
    for (auto it = resource.entries.begin(); it != resource.entries.end();)
        it = it->second.table == table ? resource.entries.erase(it) : std::next(it);
    reply(request, eSuccess);
}

void cFirmware::schedule_periodic(cQuarnAddress address, uint32_t handle, uint64_t epoch, clock_type::time_point due)
{
    // The timer holds the address and handle, not pointers, because the entry may be removed
    // before it fires.
    clock.at(due, [this, address, handle, epoch, due] { run_periodic(address, handle, epoch, due); });
}

void cFirmware::run_periodic(cQuarnAddress address, uint32_t handle, uint64_t epoch, clock_type::time_point due)
{
    lock_t guard(lock);
    sResourceState* resource = resource_state(address);
    if (resource == nullptr || port == nullptr)
        return;
    const sController& controller = controller_of(*resource);
    const auto it = resource->entries.find(handle);
    // Gone with its channel, its table or its own stop; a repeat message also ends on its condition.
    if (controller.epoch != epoch || it == resource->entries.end())
        return;
    const sTableEntry entry = it->second;
    if (controller.state == eChannelState::open && (entry.table == tablePeriodic || entry.running)) {
        bus_done_t done;
        if (entry.table == tablePeriodic)
            done = [this, address, handle](clock_type::time_point end) {
                emit(address,
                     handle_indication_frame(header_from(address, cIndication), {iMsgTxDonePeriodic, stamp(end)}, handle));
            };
        transmit(resource->key, address, entry.message, entry.extended, due, std::move(done));
    }
    schedule_periodic(address, handle, epoch, due + std::chrono::milliseconds(entry.intervalMs));
}
