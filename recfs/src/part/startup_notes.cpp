// recfs/src/part/startup_notes.cpp -- the notes of the last start-up.
#include "recfs/src/part/startup_notes.h"

#include "recfs/host/ide_host.h"
#include "recfs/src/part/mount_fs.h"

// Bits at or above VYR_MAX_PARTS are ignored. Mask 0b0110 gives "partitions 1", then " and 2"; the
// joiner is " and " before the last number and ", " before the others.
std::string vyr_partitions_text(int mask) {
  std::vector<unsigned> parts;
  for (unsigned q = 0; q < VYR_MAX_PARTS; ++q)
    if (mask & (1 << q)) parts.push_back(q);
  std::string out = parts.size() == 1 ? "partition " : "partitions ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += i + 1 == parts.size() ? " and " : ", ";
    out += std::to_string(parts[i]);
  }
  return out;
}

namespace {

// Builds one partition's note. mounted is read from the slot table at the time of the call, and it
// chooses between "mounted as found" and "not mounted" in the past-end and overlap lines.
VyrStartupNote partition_note(int disk, int part, VyrNoteKind kind) {
  VyrStartupNote n;
  n.disk = disk;
  n.part = part;
  n.kind = kind;
  n.mounted = vyr_slot_used(get_pdp(disk, part));
  const std::string name = "partition " + std::to_string(part) + " of " + vyr_host_disk_path(disk);
  const char* defect = vyr_partition_defect_text(disk, part);
  switch (kind) {
    case VYR_NOTE_NO_SLOT:
      n.reason = "all 32 partition slots are in use";
      n.text = name + ": " + n.reason + ": not used";
      break;
    case VYR_NOTE_PAST_END:
      n.reason = "it ends past the end of the disk";
      n.text = name + " ends past the end of the disk" +
               (n.mounted ? ": mounted as found, not repaired" : ": not mounted");
      break;
    case VYR_NOTE_OVERLAP: {
      // Asks the table again; when the answer is 0 or -1 (no such disk, or a table that cannot be
      // read), the line says "another partition".
      const int others = vyr_partition_overlaps(disk, part);
      n.reason = "it overlaps " + (others > 0 ? vyr_partitions_text(others) : std::string("another partition"));
      n.text = name + " overlaps " + (others > 0 ? vyr_partitions_text(others) : std::string("another partition")) +
               (n.mounted ? ": mounted as found, not repaired" : ": not mounted");
      break;
    }
    case VYR_NOTE_DESCRIPTOR:
      // With no defect text, a refused descriptor reads "(refused)" and a disagreeing one gets
      // empty parentheses.
      n.reason = std::string("its descriptor is not valid (") + (defect ? defect : "refused") + ")";
      n.text = name + ": " + n.reason + ": not mounted";
      break;
    case VYR_NOTE_DISAGREES:
      n.reason = std::string("its descriptor does not agree with its partition (") + (defect ? defect : "") + ")";
      n.text = name + ": " + n.reason + ": mounted as found, recordings may be missing";
      break;
    case VYR_NOTE_EMPTY_ENTRY:
      n.reason = "its table entry gives it no sectors, a descriptor is there";
      n.text = name + ": " + n.reason + ": not mounted";
      break;
    // Any other kind, a plain "not mounted", gets a text but no reason.
    default:
      n.text = name + ": not mounted";
      break;
  }
  return n;
}

}  // namespace

std::vector<VyrStartupNote> vyr_startup_notes(void) {
  std::vector<VyrStartupNote> out;
  VyrIdeInfo info = {};
  // The host's disk count bounds the walk, together with VYR_MAX_DISKS.
  ide_get_info(&info);
  const uint32_t unreadable = vyr_unreadable_disk_mask();
  const uint32_t as_found = vyr_version_as_found_mask();
  for (int disk = 0; disk < info.ide_num && disk < static_cast<int>(VYR_MAX_DISKS); ++disk) {
    // An unreadable disk gets its one note and none for its partitions.
    if (unreadable & (1u << disk)) {
      VyrStartupNote n;
      n.disk = disk;
      n.kind = VYR_NOTE_DISK_UNREADABLE;
      n.reason = "it cannot be read";
      n.text = "cannot read disk " + vyr_host_disk_path(disk);
      out.push_back(n);
      continue;
    }
    std::vector<VyrStartupNote> notes;
    // The version note goes first, so it leads the disk's notes. Because it counts as a note, the
    // leftover partitions below are named too.
    if (as_found & (1u << disk)) {
      VyrStartupNote n;
      n.disk = disk;
      n.kind = VYR_NOTE_VERSION;
      n.mounted = true;
      const char* found = vyr_version_found(disk);
      n.reason = std::string("its version block is not valid (") + (found ? found : "") + ")";
      n.text = "the version block of " + vyr_host_disk_path(disk) + " is not valid (" + (found ? found : "") +
               "): its partitions are read as found, not repaired";
      notes.push_back(n);
    }
    VyrPartRange ranges[VYR_MAX_PARTS] = {};
    // When the table cannot be read, no partition is collected as simply left unmounted.
    const bool table = vyr_read_partitions(disk, ranges, VYR_MAX_PARTS) == 0;
    const uint32_t no_slot = vyr_no_slot_partition_mask(disk), overlap = vyr_overlapping_partition_mask(disk),
                   past_end = vyr_past_end_partition_mask(disk), refused = vyr_refused_partition_mask(disk),
                   disagrees = vyr_disagreeing_partition_mask(disk), empty_entry = vyr_empty_entry_mask(disk);
    bool mounted = false;
    std::vector<int> left;
    for (int part = 0; part < static_cast<int>(VYR_MAX_PARTS); ++part) {
      const uint32_t bit = 1u << part;
      if (vyr_slot_used(get_pdp(disk, part))) mounted = true;
      // Each partition gets at most one note, the first kind that applies in this order: no slot,
      // overlap, past end, refused, disagreeing, empty entry. A partition whose entry has sectors
      // but that holds no slot and has no mark is only collected.
      if (no_slot & bit)
        notes.push_back(partition_note(disk, part, VYR_NOTE_NO_SLOT));
      else if (overlap & bit)
        notes.push_back(partition_note(disk, part, VYR_NOTE_OVERLAP));
      else if (past_end & bit)
        notes.push_back(partition_note(disk, part, VYR_NOTE_PAST_END));
      else if (refused & bit)
        notes.push_back(partition_note(disk, part, VYR_NOTE_DESCRIPTOR));
      else if (disagrees & bit)
        notes.push_back(partition_note(disk, part, VYR_NOTE_DISAGREES));
      else if (empty_entry & bit)
        notes.push_back(partition_note(disk, part, VYR_NOTE_EMPTY_ENTRY));
      else if (table && ranges[part].sectors != 0 && !vyr_slot_used(get_pdp(disk, part)))
        left.push_back(part);
    }
    // A partition left unmounted for another reason (blank, and too small
    // to format) is named beside the others; alone, the disk holds nothing.
    if (mounted || !notes.empty())
      for (int part : left) notes.push_back(partition_note(disk, part, VYR_NOTE_NOT_MOUNTED));
    // Notes are appended disk by disk, so the list keeps disk order; within a disk the version
    // note comes first, then partitions from 0 upward.
    out.insert(out.end(), notes.begin(), notes.end());
  }
  return out;
}
