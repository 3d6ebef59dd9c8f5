// The information dialog of one selected path: its basic facts, then the
// metadata groups, and a hint when the metadata tool is missing.
import { Link, Modal, ModalBody, ModalContent, ModalHeader } from "@heroui/react";
import { useNavigate } from "react-router-dom";
import { format_byte_size, translate, use_translate } from "../../lib/i18n";
import { InfoSquareIcon } from "../../layout/icons";
import { with_home_fields } from "../../state/home_slice";
import { update_page, use_page } from "../../state/page_store";
import { info_lines, type FileInfoEntry } from "./file_info";

/** The label of a key: its "file-info." translation, or the key itself. */
function label(key: string): string {
  return translate("file-info." + key).replace("file-info.", "");
}

function Line({ name, value }: { name: string; value: string }) {
  return (
    <div className="info-row flex gap-2 pl-4">
      <span className="text-default-500">{name}:</span>
      <span className="break-all">{value}</span>
    </div>
  );
}

function show_file_info(shown: boolean): void {
  update_page("home", (home) => with_home_fields(home, { showModalFileMetadata: shown }));
}

function ExiftoolHint() {
  const navigate = useNavigate();
  const tool = use_page("app", (app) => app.tools?.items?.["tool.exe.exiftool"]);
  if (!tool || tool.available !== false) return null;
  return (
    <div className="exiftool-hint text-sm text-warning">
      ({translate("Recommend installing Exiftool for more metadata support.", [], false)}{" "}
      <Link
        size="sm"
        className="cursor-pointer"
        onPress={() => {
          show_file_info(false);
          void navigate("/tools");
        }}
      >
        {translate("Go dependencies page to install Exiftool", [], false)}
      </Link>
      )
    </div>
  );
}

export function FileInfoDialog() {
  use_translate();
  const entry = use_page("home", (home) => home.fileInfos[home.curFileInfoPath]) as FileInfoEntry | undefined;
  const showModelFileMetadata = use_page("home", (home) => home.showModalFileMetadata);
  const basic = entry?.basic ?? {};
  const open = showModelFileMetadata && !!basic.PathName;
  const type = String(basic.PathType ?? "").toLowerCase();
  const metadata = entry?.metadata;
  const file_group = metadata && typeof metadata.File === "object" ? metadata.File : null;
  return (
    <Modal isOpen={open} onOpenChange={show_file_info} size="full" scrollBehavior="inside">
      <ModalContent className="file-info select-text">
        <ModalHeader className="flex items-center gap-2">
          <InfoSquareIcon size={18} />
          {translate("file-info.title")}
        </ModalHeader>
        <ModalBody className="gap-1 pb-8">
          <div className="font-bold break-all">{String(basic.PathName ?? "")}</div>
          {basic.LinkTarget !== undefined && <Line name={translate("file-info.LinkTarget")} value={String(basic.LinkTarget)} />}
          {basic.FileSize !== undefined && (
            <div className="info-type pl-4">
              {translate("file-info." + type)}
              {type === "file" &&
                ` ${format_byte_size(basic.FileSize, true)} ( ${basic.FileSize} ${translate("file-info.bytes")} )`}
            </div>
          )}
          {(["FileCreateDate", "FileModifyDate", "FileAccessDate"] as const).map(
            (key) => basic[key] !== undefined && <Line key={key} name={translate("file-info." + key)} value={String(basic[key])} />,
          )}
          {metadata &&
            [...info_lines(file_group ?? {}), ...info_lines(metadata)].map((line, i) =>
              line.value === undefined ? (
                <div key={i} className="info-block mt-2 font-semibold" style={{ paddingLeft: `${line.depth}rem` }}>
                  {label(line.key)}
                </div>
              ) : (
                <div key={i} style={{ paddingLeft: `${line.depth - 1}rem` }}>
                  <Line name={label(line.key)} value={line.value} />
                </div>
              ),
            )}
          <ExiftoolHint />
        </ModalBody>
      </ModalContent>
    </Modal>
  );
}
