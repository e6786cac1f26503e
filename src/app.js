// The timer panel's script: one file of plain functions in sections, in the order
// a reader meets them. Time is kept by the tracker service as time segments; the
// panel reads what is open, runs its clock locally in between, and sends commands.
"use strict";

// ---- deployment settings ----
// Filled in when the page is packaged (and by the page test harnesses).

const SUPABASE_URL = "{{SUPABASE_URL}}";
const SUPABASE_KEY = "{{SUPABASE_KEY}}";
const REV_OSMARO = "{{REV_OSMARO}}";
const REV_VALDRIN = "{{REV_VALDRIN}}";

// ---- tracker service client ----
// Every exchange with the tracker goes through these three operations. The key is
// the project's publishable key, the only credential the panel has; the member is
// named by an argument of each call.

/** Headers sent with every request. */
const H = { apikey: SUPABASE_KEY, Authorization: "Bearer " + SUPABASE_KEY };

/** The headers of a request that carries a JSON body. */
function cabecalhosJson() {
  return { ...H, "Content-Type": "application/json" };
}

/** Whether an HTTP status counts as success. */
function statusOk(status) {
  return status >= 200 && status <= 299;
}

/** The text of a failure: its message, or the thrown value itself as text. */
function textoDoErro(e) {
  return e && typeof e.message === "string" && e.message !== "" ? e.message : String(e);
}

/**
 * Calls a remote procedure. Never throws: the outcome goes to `online` and
 * `ultimoErro`, which the painting shows as the "SEM CONEXAO" mark.
 * @param {string} nome procedure name
 * @param {object} [corpo] arguments
 * @returns {Promise<{ok: boolean, dados: any}>}
 */
async function rpc(nome, corpo) {
  try {
    const res = await fetch(SUPABASE_URL + "/rest/v1/rpc/" + nome, {
      method: "POST",
      headers: cabecalhosJson(),
      body: corpo === undefined || corpo === null ? "{}" : JSON.stringify(corpo),
    });
    if (!statusOk(res.status)) {
      online = false;
      let texto = "";
      try {
        texto = await res.text();
      } catch (_) {
        texto = "";
      }
      // The service's error body is kept exactly as received: the flows show it.
      ultimoErro = texto || "HTTP " + res.status;
      return { ok: false, dados: null };
    }
    // Set before parsing, so a success status with a broken body ends as a failure.
    online = true;
    const texto = await res.text();
    return { ok: true, dados: texto ? JSON.parse(texto) : null };
  } catch (e) {
    online = false;
    ultimoErro = textoDoErro(e);
    return { ok: false, dados: null };
  }
}

/**
 * Writes one row into a table. Never throws and leaves `online` alone: a lost
 * audit row or notification is not a lost connection.
 * @returns {Promise<boolean>} whether the row was accepted
 */
async function inserir(tabela, corpo) {
  try {
    const res = await fetch(SUPABASE_URL + "/rest/v1/" + tabela, {
      method: "POST",
      headers: cabecalhosJson(),
      body: JSON.stringify(corpo),
    });
    return statusOk(res.status);
  } catch (_) {
    return false;
  }
}

/**
 * Reads the team for the first-run choice, ordered by name. Throws on any failure.
 * @returns {Promise<Array<{id: string, name: string, role: string}>>}
 */
async function listarEquipe() {
  const res = await fetch(SUPABASE_URL + "/rest/v1/members_safe?select=id,name,role&order=name", {
    method: "GET",
    headers: { ...H },
  });
  if (!statusOk(res.status)) throw new Error("nao consegui listar a equipe");
  const lista = await res.json();
  // Anything but a list of members would leave the choice broken: treat it as a failure.
  if (!Array.isArray(lista)) throw new Error("nao consegui listar a equipe");
  return lista;
}

// ---- local settings and run state ----

/** The bridge the host injects before this script; absent in a plain browser. */
const HOST = window.hostBridge || null;

/** The handle of the window showing the page; null outside the host. */
const win = abrirJanela();

/** The one width of the window, in logical pixels; the panel's style uses it too. */
const LARGURA = 360;

function abrirJanela() {
  if (!HOST) return null;
  try {
    return HOST.thisWindow() || null;
  } catch (_) {
    // Window operations are optional: without a handle the panel still works.
    return null;
  }
}

function lerLocal(chave) {
  try {
    return localStorage.getItem(chave);
  } catch (_) {
    return null;
  }
}

/** Per-computer settings, read once when the script loads. */
const cfg = {
  member_id: lerLocal("member_id") || null,
  member_name: lerLocal("member_name") || "",
  produto: lerLocal("produto") || "",
  fixada: lerLocal("fixada") === "1",
};

/** Writes the settings back. A stored member id is never erased. */
function salvarCfg() {
  try {
    if (cfg.member_id) localStorage.setItem("member_id", cfg.member_id);
    localStorage.setItem("member_name", cfg.member_name || "");
    localStorage.setItem("produto", cfg.produto || "");
    localStorage.setItem("fixada", cfg.fixada ? "1" : "0");
  } catch (e) {
    // The settings still hold for this run; only their persistence failed.
    console.warn("nao consegui salvar as configuracoes:", textoDoErro(e));
  }
}

// Run state, rebuilt from the tracker after every start.
let online = true;
let ultimoErro = "";
let correndo = false;
let emParalelo = 0;
let tarefaAtual = null;
let ultimaTarefa = null;
let titulo = "Nenhuma tarefa";
let numero = null;
let baseSeg = 0;
let inicioMs = null;
let numeros = "";
let ultimoTick = Date.now();
let ultimoPodeFechar = null;
let avisouRevisores = true;

/** The element with the given id. */
function $(id) {
  return document.getElementById(id);
}

const ENTIDADES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

/** Makes a value safe to place as HTML; titles come from the tracker's database. */
function esc(v) {
  if (v === null || v === undefined) return "";
  return String(v).replace(/[&<>"']/g, (c) => ENTIDADES[c]);
}

/** The title on show, cut to 40 characters, for confirmations and messages. */
function tituloCurto() {
  const t = titulo || "tarefa";
  return t.length > 40 ? t.slice(0, 40) : t;
}

// ---- status sync and painting ----
// The clock is anchored on the seconds the tracker counted, so an offset between
// this computer's clock and the tracker's never shows.

/** A count of seconds from the tracker as a number (numeric text accepted); 0 when not a number. */
function segundos(v) {
  const n = Number(v);
  return Number.isFinite(n) ? n : 0;
}

/** Reads the member's open timers into the run state. Never paints. */
async function atualizarStatus() {
  const r = await rpc("timer_status", { p_member_id: cfg.member_id });
  // A failed read changes nothing: the panel keeps showing what it showed.
  if (!r.ok) return;
  const linhas = Array.isArray(r.dados) ? r.dados : [];
  const agora = Date.now();
  emParalelo = linhas.length;

  if (linhas.length > 1) {
    const primeira = linhas[0] || {};
    numeros = linhas.map((l) => "#" + (l ? l.task_number : "")).join(" ");
    inicioMs = agora - segundos(primeira.segundos_agora) * 1000;
    baseSeg = 0;
    correndo = true;
    tarefaAtual = primeira.task_id;
    ultimaTarefa = primeira.task_id;
    return;
  }

  if (linhas.length === 0) {
    correndo = false;
    emParalelo = 0;
    tarefaAtual = null;
    if (ultimaTarefa === null || ultimaTarefa === undefined) {
      titulo = "Nenhuma tarefa";
      numero = null;
      baseSeg = 0;
      return;
    }
    const alvo = ultimaTarefa;
    const t = await rpc("timer_minhas_tarefas", { p_member_id: cfg.member_id });
    // Another read or an action may have started a task while this one waited;
    // its answer must not put a stale paused total under the running clock.
    if (correndo || ultimaTarefa !== alvo) return;
    if (!t.ok || !Array.isArray(t.dados)) return;
    const linha = t.dados.find((l) => l && l.task_id === alvo);
    if (!linha) return;
    titulo = String(linha.titulo ?? "");
    numero = linha.task_number;
    baseSeg = segundos(linha.tracked_seconds);
    return;
  }

  const unica = linhas[0] || {};
  correndo = true;
  emParalelo = 1;
  titulo = String(unica.titulo ?? "");
  numero = unica.task_number;
  tarefaAtual = unica.task_id;
  ultimaTarefa = unica.task_id;
  inicioMs = agora - segundos(unica.segundos_agora) * 1000;
  baseSeg = segundos(unica.segundos_total) - segundos(unica.segundos_agora);
}

/** Whether a task number is on show: neither missing nor 0. */
function temNumero() {
  return numero !== null && numero !== undefined && numero !== "" && Number(numero) !== 0;
}

/** The task label as HTML: optional prefix, number, title, all escaped. */
function rotuloTarefa(prefixo) {
  let html = "";
  if (prefixo) html += '<span class="pref">' + esc(prefixo) + "</span> ";
  if (temNumero()) html += '<span class="num">#' + esc(numero) + "</span> ";
  return html + esc(titulo);
}

/** Paints the panel from the run state. Runs every second: no service call, no wait. */
function pintar() {
  const painel = $("painel");
  const lblTempo = $("lblTempo");
  const btnPrincipal = $("btnPrincipal");
  let html;

  if (correndo && inicioMs !== null) {
    lblTempo.textContent = fmt(baseSeg + Math.floor((Date.now() - inicioMs) / 1000));
    html =
      emParalelo > 1
        ? '<span class="num">' + esc(emParalelo) + "</span> em paralelo · " + esc(numeros)
        : rotuloTarefa("");
    btnPrincipal.textContent = emParalelo > 1 ? "Pausar tudo" : "Pausar";
    painel.classList.add("correndo");
    painel.classList.remove("parado");
  } else {
    lblTempo.textContent = "--:--";
    if (ultimaTarefa !== null && ultimaTarefa !== undefined && titulo !== "Nenhuma tarefa") {
      html = rotuloTarefa("PAUSADA:");
      lblTempo.textContent = fmt(baseSeg);
    } else {
      html = esc("Nenhuma tarefa (botao direito escolhe)");
    }
    btnPrincipal.textContent = "Retomar";
    painel.classList.add("parado");
    painel.classList.remove("correndo");
  }

  painel.classList.toggle("offline", !online);
  // The label was rewritten above, so the mark never doubles.
  if (!online) html = '<span class="pref">SEM CONEXAO</span> ' + html;
  $("lblTarefa").innerHTML = html;

  // Concluding or sending for review needs a paused task and a reachable tracker.
  const podeFechar =
    !correndo && ultimaTarefa !== null && ultimaTarefa !== undefined && online;
  painel.classList.toggle("sem-fechar", !podeFechar);
  tamanhoNormal(podeFechar);
}

/** A duration in seconds as h:mm:ss, or mm:ss under an hour. */
function fmt(seg) {
  let s = Number(seg);
  if (!Number.isFinite(s) || s < 0) s = 0;
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const x = Math.floor(s % 60);
  const dois = (n) => String(n).padStart(2, "0");
  return h > 0 ? h + ":" + dois(m) + ":" + dois(x) : dois(m) + ":" + dois(x);
}

/** Whether a menu or a dialog is on screen. */
function algumOverlayAberto() {
  return ["modalDlg", "modalMembro", "menu", "menuRev"].some((id) => !$(id).hidden);
}

// ---- window fitting for overlays ----
// The window is exactly as large as the panel. Menus and dialogs are drawn inside
// the page and cannot reach past the window's edges, so:
// - the normal window is too small for any dialog: while one is open the window
//   grows to hold it, and shrinks back when it closes;
// - a menu does not spill out of the window the way a native menu would; in a
//   window of the normal height it showed cut off behind a scroll bar and choosing
//   a task was impossible, so the window grows to fit it until it closes;
// - the size must not change while a dialog or menu is open: the repaint runs every
//   second, and once shrank the window under an open notice, cutting its text and
//   leaving its OK button outside.

/** Asks the host for a window size. Never rejects: a refused size is ignored. */
function pedirTamanho(altura) {
  try {
    return Promise.resolve(win.setSize(LARGURA, altura)).then(
      () => {},
      () => {}
    );
  } catch (_) {
    return Promise.resolve();
  }
}

function proximoQuadro() {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

/** The panel's rendered height, or 128 when it measures 0. */
function alturaPainel() {
  return $("painel").offsetHeight || 128;
}

/**
 * The last step of every paint: gives the window its normal height, 138 when a
 * task can be concluded and 92 otherwise, but only when that value changed or was
 * reset, and never while a menu or dialog is open.
 */
function tamanhoNormal(podeFechar) {
  if (algumOverlayAberto()) return;
  if (podeFechar === ultimoPodeFechar) return;
  ultimoPodeFechar = podeFechar;
  if (win) pedirTamanho(podeFechar ? 138 : 92);
}

/**
 * Fits the window around a dialog that has just been shown (true) or gives the
 * normal size back after it was hidden (false).
 */
async function janelaParaModal(ativo) {
  if (!win) return;
  if (!ativo) {
    ultimoPodeFechar = null;
    pintar();
    return;
  }
  await proximoQuadro();
  const modal = Array.from(document.querySelectorAll(".modal")).find((m) => !m.hidden);
  const caixa = modal ? modal.querySelector(".modal-box") : null;
  const b = caixa ? alturaDialogo(caixa) : 220;
  await pedirTamanho(Math.min(520, Math.max(150, b + 40)));
}

/**
 * The height the dialog box wants. The box is measured in the window it is about to
 * leave, where its style may have capped it and made its middle band scroll; the
 * band's hidden part is added back so a long dialog gets all the room it needs.
 */
function alturaDialogo(caixa) {
  const conteudo = caixa.querySelector(".modal-conteudo");
  const escondido = conteudo ? Math.max(0, conteudo.scrollHeight - conteudo.clientHeight) : 0;
  return caixa.offsetHeight + escondido;
}

/** Grows the window to hold a menu that has just been shown under the panel. */
async function janelaParaPopup(el) {
  if (!win) return;
  await proximoQuadro();
  await pedirTamanho(Math.min(600, alturaPainel() + el.offsetHeight + 14));
}

/**
 * Places a menu just under the panel, not at the pointer: the click that opens it
 * happens inside the panel, and a menu at the pointer would cover the panel itself.
 */
function posicionarPopup(el, x) {
  el.hidden = false;
  const largura = el.offsetWidth;
  el.style.left = Math.max(4, Math.min(x, LARGURA - largura - 4)) + "px";
  el.style.top = alturaPainel() + 4 + "px";
}

// ---- first run and pinning ----

/**
 * Asks who uses the panel on this computer. Gives true once a member is chosen and
 * saved; false at once when the team cannot be read, leaving the dialog on screen
 * with the error line. "Começar" then tries the whole start again, so a tracker
 * that was down at start-up does not leave the user stuck behind the dialog.
 * @returns {Promise<boolean>}
 */
async function pedirMembro() {
  const modal = $("modalMembro");
  const sel = $("selMembro");
  const erro = $("erroMembro");
  const btnComecar = $("btnComecar");
  let membros;
  try {
    membros = await listarEquipe();
  } catch (e) {
    erro.textContent = "Nao consegui falar com o ZELKORA: " + textoDoErro(e);
    erro.hidden = false;
    modal.hidden = false;
    janelaParaModal(true);
    btnComecar.onclick = () => {
      btnComecar.onclick = null;
      boot();
    };
    return false;
  }

  sel.replaceChildren();
  for (const m of membros) {
    const opcao = document.createElement("option");
    opcao.value = String(m.id);
    opcao.textContent = String(m.name ?? "") + "  (" + String(m.role ?? "") + ")";
    sel.append(opcao);
  }
  erro.hidden = true;
  modal.hidden = false;
  janelaParaModal(true);

  return new Promise((resolve) => {
    btnComecar.onclick = () => {
      const m = membros.find((x) => String(x.id) === sel.value);
      if (!m) return;
      cfg.member_id = String(m.id);
      cfg.member_name = String(m.name ?? "");
      salvarCfg();
      modal.hidden = true;
      btnComecar.onclick = null;
      janelaParaModal(false);
      resolve(true);
    };
  });
}

/** Brings the pin control and the drag regions in line with `cfg.fixada`. */
function aplicarFixada() {
  const pino = $("btnFixar");
  pino.classList.toggle("travada", cfg.fixada);
  pino.title = cfg.fixada
    ? "Fixada no lugar. Clique para soltar e poder arrastar."
    : "Solta: pode arrastar. Clique para fixar aqui.";
  // The host reads the attribute on every press, so the change holds from the next one.
  for (const id of ["painel", "lblTarefa", "lblTempo"]) {
    if (cfg.fixada) $(id).removeAttribute("data-drag-region");
    else $(id).setAttribute("data-drag-region", "");
  }
}

function alternarFixada() {
  cfg.fixada = !cfg.fixada;
  salvarCfg();
  aplicarFixada();
}

$("btnFixar").addEventListener("click", alternarFixada);

// ---- pause, resume, clock and boot ----
// Time is held by the tracker in segments: the panel only asks it to open or close
// them and reads back what is open.

/** A sleep or freeze longer than this between two ticks pauses a running clock. */
const LACUNA_MS = 120000;

/**
 * Closes all the member's open timers. Neither reads the status nor paints.
 * @returns {Promise<boolean>} whether the tracker took the pause
 */
async function pausarAgora() {
  const r = await rpc("timer_pause", { p_member_id: cfg.member_id });
  if (!r.ok) return false;
  if (tarefaAtual !== null && tarefaAtual !== undefined) ultimaTarefa = tarefaAtual;
  correndo = false;
  return true;
}

/** The main button: pauses everything, or resumes the last task (else the first of the list). */
async function togglePrincipal() {
  const btn = $("btnPrincipal");
  // Disabled for the whole action, so one click is never handled twice.
  btn.disabled = true;
  try {
    if (correndo) {
      await pausarAgora();
    } else {
      let alvo = ultimaTarefa;
      if (alvo === null || alvo === undefined) {
        const r = await rpc("timer_minhas_tarefas", { p_member_id: cfg.member_id });
        if (r.ok && Array.isArray(r.dados) && r.dados.length > 0 && r.dados[0]) {
          alvo = r.dados[0].task_id;
        }
      }
      if (alvo !== null && alvo !== undefined) {
        await rpc("timer_start", { p_task_id: alvo, p_member_id: cfg.member_id });
      }
    }
    await atualizarStatus();
    pintar();
  } finally {
    btn.disabled = false;
  }
}

/**
 * The one-second clock: repaints, and pauses a running clock when the previous tick
 * is more than two minutes old, which means the computer slept or froze. Elapsed
 * time always comes from the clock, never from counting ticks: a minimised web view
 * delays its timers.
 */
function tick() {
  const agora = Date.now();
  const dormiu = correndo && agora - ultimoTick > LACUNA_MS;
  // Taken before the pause is sent: the ticks that fire while it waits find no gap
  // and send no more pauses, and a failed pause is not retried on its own.
  ultimoTick = agora;
  if (dormiu) pausarDepoisDeDormir();
  pintar();
}

async function pausarDepoisDeDormir() {
  await pausarAgora();
  await atualizarStatus();
  pintar();
}

/** Starts the page: pinned state, first-run choice, first read and paint, then the timers. */
async function boot() {
  aplicarFixada();
  if (!cfg.member_id) {
    const escolhido = await pedirMembro();
    if (!escolhido) return;
  }
  await atualizarStatus();
  pintar();
  // The clock starts now: the minutes spent in the first-run dialog are no sleep.
  ultimoTick = Date.now();
  setInterval(tick, 1000);
  // The refresh does not paint; the next tick, at most a second later, does.
  setInterval(atualizarStatus, 20000);
}

$("btnPrincipal").addEventListener("click", togglePrincipal);

// ---- dialogs, task menu, flows and input wiring ----

// The one general dialog. Requests that arrive while a dialog is on screen wait their turn in
// this queue and are shown, in order, as each earlier one is answered: two flows that overlap
// (say, a conclude whose answer arrives while a review question is open) never overwrite each
// other's dialog, and every caller gets its answer.
const filaDialogos = [];
let dialogoAberto = false;
// Counts showings, so that a copy that ends after its dialog closed leaves the next one alone.
let exibicoesDialogo = 0;

/**
 * Shows one dialog request and gives a promise of the answer: true for the primary button,
 * false for "Não".
 * @param {{tipo?: string, titulo?: string, subtitulo?: string, texto?: string,
 *          comando?: string, simNao?: boolean, okTexto?: string}} pedido
 * @returns {Promise<boolean>}
 */
function mostrarDialogo(pedido) {
  return new Promise((resolve) => {
    filaDialogos.push({ pedido: pedido || {}, resolve });
    if (!dialogoAberto) exibirProximoDialogo();
  });
}

function exibirProximoDialogo() {
  const proximo = filaDialogos.shift();
  if (!proximo) return;
  const p = proximo.pedido;
  const comando = p.comando || "";
  const simNao = p.simNao === true;
  const exibicao = ++exibicoesDialogo;
  dialogoAberto = true;

  $("dlgBox").className = "modal-box modal--" + (p.tipo || "success");
  // Plain text only: titles come from the tracker and must show exactly as written.
  $("dlgTitulo").textContent = p.titulo || "";
  $("dlgSubtitulo").textContent = p.subtitulo || "";
  $("dlgTexto").textContent = p.texto || "";
  $("dlgComandoBox").hidden = !comando;
  if (comando) {
    $("dlgComando").textContent = comando;
    $("dlgCopiar").textContent = "Copiar";
  }
  $("dlgNao").hidden = !simNao;
  $("dlgSim").textContent = simNao ? "Sim" : p.okTexto || "OK";

  $("modalDlg").hidden = false;
  janelaParaModal(true);

  const terminar = (valor) => {
    $("modalDlg").hidden = true;
    janelaParaModal(false);
    $("dlgSim").onclick = null;
    $("dlgNao").onclick = null;
    $("dlgCopiar").onclick = null;
    $("dlgNao").hidden = false;
    dialogoAberto = false;
    proximo.resolve(valor);
    exibirProximoDialogo();
  };
  $("dlgSim").onclick = () => terminar(true);
  $("dlgNao").onclick = () => terminar(false);
  $("dlgCopiar").onclick = async () => {
    const rotulo = await copiar(comando, $("dlgComando"));
    if (exibicao === exibicoesDialogo && dialogoAberto) $("dlgCopiar").textContent = rotulo;
    // Each press schedules its own return; none is cancelled, which at worst resets a label early.
    setTimeout(() => {
      $("dlgCopiar").textContent = "Copiar";
    }, 1800);
  };
}

/** A yes/no question; true for "Sim". */
function confirmar(texto, titulo, subtitulo) {
  return mostrarDialogo({
    tipo: "confirm",
    titulo: titulo || "Confirmar",
    subtitulo: subtitulo || "",
    texto: texto,
    simNao: true,
  });
}

/**
 * A notice with one button. Missing or empty options take their defaults: a "success" notice
 * titled "Pronto", no subtitle, no command, button "OK".
 * @param {string} texto
 * @param {{tipo?: string, titulo?: string, subtitulo?: string, comando?: string, okTexto?: string}} [opcoes]
 */
function avisar(texto, opcoes) {
  const o = opcoes || {};
  return mostrarDialogo({
    tipo: o.tipo || "success",
    titulo: o.titulo || "Pronto",
    subtitulo: o.subtitulo || "",
    texto: texto,
    comando: o.comando || "",
    simNao: false,
    okTexto: o.okTexto || "OK",
  });
}

/**
 * Copies txt to the clipboard and gives the label for the copy button. Never fails and never
 * shows an error: when neither the clipboard nor the copy command works, the text on screen
 * (elTexto) is selected so the user can copy it with Ctrl+C.
 * @returns {Promise<string>} "Copiado" or "Ctrl+C"
 */
async function copiar(txt, elTexto) {
  try {
    await navigator.clipboard.writeText(txt);
    return "Copiado";
  } catch (e) {
    // No clipboard interface, or it refused: try the editing command next.
  }
  try {
    const campo = document.createElement("textarea");
    campo.value = txt;
    campo.setAttribute("readonly", "");
    campo.style.position = "fixed";
    campo.style.top = "0";
    campo.style.left = "0";
    campo.style.opacity = "0";
    document.body.appendChild(campo);
    let copiou = false;
    try {
      campo.select();
      copiou = document.execCommand("copy") === true;
    } finally {
      campo.remove();
    }
    if (copiou) return "Copiado";
  } catch (e) {
    // The copy command is missing or refused: leave the text selected on screen instead.
  }
  try {
    const faixa = document.createRange();
    faixa.selectNodeContents(elTexto);
    const selecao = window.getSelection();
    selecao.removeAllRanges();
    selecao.addRange(faixa);
    return "Ctrl+C";
  } catch (e) {
    return "Copiado";
  }
}

// The task menu. Each opening, and each closing, takes a new generation number; an opening
// whose service answer arrives after a newer opening or a closing drops its answer, so two
// overlapping openings fill the menu once and a menu dismissed while loading stays closed.
let geracaoMenu = 0;
let geracaoMenuRev = 0;

function itemMenu(texto, acao) {
  const el = document.createElement("div");
  el.className = "item";
  el.textContent = texto;
  el.addEventListener("click", acao);
  return el;
}

function cabecalhoMenu(texto) {
  const el = document.createElement("div");
  el.className = "cab";
  el.textContent = texto;
  return el;
}

function separadorMenu() {
  const el = document.createElement("div");
  el.className = "sep";
  return el;
}

function comoTexto(v) {
  return v === null || v === undefined ? "" : String(v);
}

/**
 * Builds and opens the task menu under the panel.
 * @param {number} x the left edge wanted, in page pixels (the pointer at the right-click)
 */
async function abrirMenuTarefas(x) {
  const geracao = ++geracaoMenu;
  const menu = $("menu");
  menu.replaceChildren();
  const r = await rpc("timer_minhas_tarefas", { p_member_id: cfg.member_id });
  if (geracao !== geracaoMenu) return;
  // A dialog shown while the list loaded (a flow's notice) keeps the screen: the menu would sit
  // unseen under its backdrop, and fitting the window to the menu could cut the dialog.
  if (algumDialogoAberto()) {
    fecharPopups();
    return;
  }

  if (r.ok && Array.isArray(r.dados) && r.dados.length > 0) {
    montarFiltroProdutos(menu, r.dados, x);
    montarGruposTarefas(menu, r.dados);
  } else if (!r.ok) {
    menu.append(cabecalhoMenu("(sem conexao com o tracker)"));
  }
  if (menu.childElementCount === 0) menu.append(cabecalhoMenu("(nenhuma tarefa em andamento)"));
  menu.append(separadorMenu(), itemMenu("Pausar e fechar", fecharApp));

  menu.hidden = false;
  await janelaParaPopup(menu);
  if (geracao !== geracaoMenu) return;
  posicionarPopup(menu, x);
}

function escolherProduto(produto, x) {
  cfg.produto = produto;
  salvarCfg();
  abrirMenuTarefas(x);
}

function montarFiltroProdutos(menu, tarefas, x) {
  const contagem = new Map();
  for (const t of tarefas) {
    const produto = comoTexto(t.produto);
    if (produto) contagem.set(produto, (contagem.get(produto) || 0) + 1);
  }
  // Plain code-unit order, no collation: the same order on every computer.
  const produtos = [...contagem.keys()].sort();
  const salvo = cfg.produto || "";

  if (produtos.length < 2) {
    // No filter to offer, but a saved product can still hide tasks (it no longer occurs, or
    // the other tasks carry no product): offer the way back to all of them.
    const escondeAlguma = salvo && tarefas.some((t) => comoTexto(t.produto) !== salvo);
    if (escondeAlguma) menu.append(itemMenu("   Todos os produtos", () => escolherProduto("", x)), separadorMenu());
    return;
  }

  const todos = itemMenu((salvo ? "   " : " • ") + "Todos os produtos", () => escolherProduto("", x));
  if (!salvo) todos.classList.add("ativa");
  menu.append(todos);
  for (const produto of produtos) {
    const escolhido = produto === salvo;
    const el = itemMenu(
      (escolhido ? " • " : "   ") + produto + " (" + contagem.get(produto) + ")",
      () => escolherProduto(produto, x),
    );
    if (escolhido) el.classList.add("ativa");
    menu.append(el);
  }
  menu.append(separadorMenu());
}

function tituloGrupo(t) {
  const status = comoTexto(t.status);
  if (status !== "Aguardando Revisão") return status.toUpperCase();
  if (t.papel === "revisor") return "PARA EU REVISAR";
  const revisores = comoTexto(t.revisores);
  return revisores ? "ENVIEI PARA REVISAO · " + revisores : "ENVIEI PARA REVISAO";
}

function montarGruposTarefas(menu, tarefas) {
  const salvo = cfg.produto || "";
  const lista = salvo ? tarefas.filter((t) => comoTexto(t.produto) === salvo) : tarefas;
  // Kept in the service's order: a status that comes again opens a second group.
  let grupo = "";
  for (const t of lista) {
    const titulo = tituloGrupo(t);
    if (titulo !== grupo) {
      if (grupo) menu.append(separadorMenu());
      menu.append(cabecalhoMenu(titulo));
      grupo = titulo;
    }
    menu.append(itemTarefa(t));
  }
}

function itemTarefa(t) {
  const correndoNela = t.correndo === true;
  const segundos = Number(t.tracked_seconds);
  let html = (correndoNela ? "• " : "") + '<span class="num">#' + esc(t.task_number) + "</span> " + esc(t.titulo);
  if (segundos > 0) html += '  <span class="tempo">[' + fmt(segundos) + "]</span>";
  const el = document.createElement("div");
  el.className = correndoNela ? "item ativa" : "item";
  el.innerHTML = html;
  el.title = comoTexto(t.titulo);
  el.addEventListener("click", () => escolherTarefa(t.task_id, correndoNela));
  return el;
}

/** Starts or pauses one task from the menu, as it looked when the menu was built. */
async function escolherTarefa(id, estavaCorrendo) {
  if (estavaCorrendo) {
    await rpc("timer_pausar_tarefa", { p_task_id: id, p_member_id: cfg.member_id });
  } else {
    await rpc("timer_start", { p_task_id: id, p_member_id: cfg.member_id });
    ultimaTarefa = id;
  }
  fecharPopups();
  await atualizarStatus();
  pintar();
}

/** Closes both menus and gives the window its normal size back. */
function fecharPopups() {
  geracaoMenu++;
  geracaoMenuRev++;
  $("menu").hidden = true;
  $("menuRev").hidden = true;
  ultimoPodeFechar = null;
  pintar();
}

// ---- conclude and review ----

// The reviewer menu's choices, in order: label (also the name the texts use) and member ids.
const REVISORES = [
  ["Osmaro", [REV_OSMARO]],
  ["Valdrin", [REV_VALDRIN]],
  ["Os dois", [REV_OSMARO, REV_VALDRIN]],
];

/** The copy command of a notice: "<texto> #<n>", or the text alone when no number is known. */
function comandoComNumero(texto, num) {
  return num ? texto + " #" + num : texto;
}

/** Clears the task on show after it left the member's hands. */
function limparTarefaEmExibicao() {
  ultimaTarefa = null;
  titulo = "Nenhuma tarefa";
  numero = null;
  baseSeg = 0;
}

function textoHoras(resposta) {
  const horas = resposta && typeof resposta === "object" ? resposta.horas : undefined;
  return horas === null || horas === undefined ? "Horas lancadas" : String(horas) + "h lancadas";
}

/** Concludes the task on show, after confirmation, and books its hours. */
async function concluir() {
  if (!ultimaTarefa) return;
  // Taken before the first wait: a status refresh during the question cannot redirect the flow.
  const alvo = ultimaTarefa;
  const curto = tituloCurto();
  const num = numero;
  const botao = $("btnConcluir");
  try {
    const sim = await confirmar(
      '"' + curto + '"\n\nEla vai para Concluido no ZELKORA e as horas medidas serao lancadas.',
      "Concluir esta tarefa?",
    );
    if (!sim) return;
    botao.disabled = true;
    if (correndo) await pausarAgora();
    const r = await rpc("task_finalizar", { p_task_id: alvo });
    if (!r.ok) {
      await avisar(ultimoErro, {
        tipo: "error",
        titulo: "Nao consegui concluir",
        subtitulo: "A tarefa continua como estava",
        okTexto: "OK",
      });
      return;
    }
    inserir("task_audit_log", {
      task_id: alvo,
      action: "status_changed",
      details: { comment: "Concluida pela janelinha do zeridizora" },
    });
    limparTarefaEmExibicao();
    const horas = textoHoras(r.dados);
    if (r.dados && r.dados.registro_pendente === true) {
      await avisar("Falta so registrar o que foi feito. Copie o comando abaixo e mande para o seu Claude.", {
        titulo: "Tarefa concluida",
        subtitulo: horas,
        comando: comandoComNumero("registra e fecha a", num),
        okTexto: "Entendi",
      });
    } else {
      await avisar("Ja esta no Kanban.", { titulo: "Tarefa concluida", subtitulo: horas, okTexto: "Entendi" });
    }
    await atualizarStatus();
    pintar();
  } finally {
    botao.disabled = false;
  }
}

/**
 * Opens the reviewer menu under the panel.
 * @param {number} x the left edge of the "Revisão" button, in page pixels
 */
async function abrirMenuRevisao(x) {
  const geracao = ++geracaoMenuRev;
  // One menu at a time: the window is sized for the menu that opens, so the task menu would be cut.
  geracaoMenu++;
  $("menu").hidden = true;
  const menuRev = $("menuRev");
  menuRev.replaceChildren();
  for (const [quem, ids] of REVISORES) menuRev.append(itemMenu(quem, () => enviarRevisao(ids, quem)));
  menuRev.hidden = false;
  await janelaParaPopup(menuRev);
  if (geracao !== geracaoMenuRev) return;
  posicionarPopup(menuRev, x);
}

/**
 * Sends the task on show for review to the given reviewers, after confirmation, and notifies
 * each of them.
 * @param {string[]} ids reviewer member ids, in order
 * @param {string} quem the menu label, used in the texts
 */
async function enviarRevisao(ids, quem) {
  if (!ultimaTarefa) return;
  const alvo = ultimaTarefa;
  const curto = tituloCurto();
  const num = numero;
  fecharPopups();
  const sim = await confirmar(
    '"' + curto + '"\n\nEla vai para Aguardando Revisao e ' + quem + " recebe a notificacao.",
    "Enviar para " + quem + "?",
  );
  if (!sim) return;
  if (correndo) await pausarAgora();
  const r = await rpc("task_enviar_revisao", { p_task_id: alvo, p_revisores: ids });
  if (!r.ok) {
    await avisar(ultimoErro, {
      tipo: "error",
      titulo: "Nao consegui enviar",
      subtitulo: "A tarefa continua como estava",
      okTexto: "OK",
    });
    return;
  }
  avisouRevisores = true;
  // The title taken with the target: a refresh meanwhile may have put another task on show.
  const mensagem = cfg.member_name + ' enviou a tarefa "' + curto + '" para sua revisao.';
  for (const id of ids) {
    const aceita = await inserir("notifications", {
      recipient_id: id,
      type: "task_review_requested",
      task_id: alvo,
      message: mensagem,
    });
    if (!aceita) avisouRevisores = false;
  }
  inserir("task_audit_log", {
    task_id: alvo,
    action: "review_requested",
    details: { comment: "Enviada para revisao pela janelinha" },
  });
  limparTarefaEmExibicao();
  let corpo =
    "Se ainda nao houver o registro do que " + quem + " precisa olhar, copie o comando abaixo e mande para o seu Claude.";
  if (!avisouRevisores) {
    corpo +=
      "\n\nATENCAO: a tarefa aparece na fila de " + quem + ", mas nao consegui disparar a notificacao. Avise por mensagem.";
  }
  await avisar(corpo, {
    titulo: "Enviada para revisao",
    subtitulo: quem,
    comando: comandoComNumero("registra pro revisor a", num),
    okTexto: "Entendi",
  });
  await atualizarStatus();
  pintar();
}

// ---- minimising, closing and input wiring ----

/** Asks the host for one window operation; without the host, or when it refuses, nothing. */
function operarJanela(nome) {
  if (!win) return Promise.resolve();
  try {
    return Promise.resolve(win[nome]()).catch(() => {});
  } catch (e) {
    return Promise.resolve();
  }
}

/** Pauses a running clock at the service, then closes the window, which ends the program. */
async function fecharApp() {
  // The outcome is not examined: the window closes even when the pause failed.
  if (correndo) await pausarAgora();
  if (win) operarJanela("close");
  else window.close();
}

/** Minimising keeps the clock running: the service keeps the time, not the page. */
function minimizar() {
  operarJanela("minimize");
}

function algumMenuAberto() {
  return !$("menu").hidden || !$("menuRev").hidden;
}

function algumDialogoAberto() {
  return !$("modalDlg").hidden || !$("modalMembro").hidden;
}

// The bindings of this part, made once when the script loads (the main button and the pin
// control are bound in their own sections above).
$("btnConcluir").addEventListener("click", () => concluir());
$("btnRevisao").addEventListener("click", () => abrirMenuRevisao($("btnRevisao").getBoundingClientRect().left));
$("btnFechar").addEventListener("click", () => fecharApp());
$("btnMinimizar").addEventListener("click", minimizar);

// A right-click opens the task menu, or closes an open menu. The web view's own menu never shows.
// Behind an open dialog it opens nothing: the menu would sit unseen under the backdrop and
// resize the window around the dialog (and the first-run dialog has no member to ask for).
window.addEventListener("contextmenu", (e) => {
  e.preventDefault();
  if (algumMenuAberto()) fecharPopups();
  else if (!algumDialogoAberto()) abrirMenuTarefas(e.clientX);
});
window.addEventListener("keydown", (e) => {
  if (e.key === "Escape") fecharPopups();
});
// A press anywhere outside the menus closes them. Caught in the capture phase, ahead of the
// drag regions' handling, which takes the press before any click is seen: the open menu fills
// nearly all of the window, so a menu closed only by clicks stayed open for good. The press
// itself goes on as usual, so a panel button pressed with a menu open also acts.
window.addEventListener(
  "pointerdown",
  (e) => {
    if (!algumMenuAberto()) return;
    const alvo = e.target instanceof Element ? e.target : null;
    if (alvo && (alvo.closest(".popup") || alvo.closest("#btnRevisao"))) return;
    fecharPopups();
  },
  true,
);

// ---- start ----
// Keep this the last statement of the file: the page starts once every binding
// above is in place.
boot();
