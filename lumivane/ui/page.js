// The app window's page: shows what the program holds and sends the user's commands.
// It runs in the system HTML control as well as in current browsers, so it keeps to ES5 and to
// what Internet Explorer 11 offers. The program pushes nothing: the page reads /api/state and
// /api/history every few seconds, and at short intervals while a command of the user's is on its
// way through the program; those quick reads take the history only when it has changed. Until the
// program shows that it has carried a command out (the state's `carried_out` reaches the number
// the command's answer gave), the page shows what the user chose, never an older state.
(function () {
  'use strict';

  var POLL_MS = 4000;
  // While a command is on its way, from its answer on: a read every FOLLOW_MS for the first
  // FOLLOW_FAST_FOR_MS (a wallpaper takes a second or two), then every FOLLOW_SLOW_MS, until
  // FOLLOW_FOR_MS have passed.
  var FOLLOW_MS = 25;
  var FOLLOW_FAST_FOR_MS = 5000;
  var FOLLOW_SLOW_MS = 250;
  var FOLLOW_FOR_MS = 30000;
  var READ_TIMEOUT_MS = 8000;
  // "check_update" waits on the vendor's site; every other command is answered at once.
  var CHECK_TIMEOUT_MS = 60000;
  var HOURS = [1, 2, 3, 4, 8, 12, 24];
  var MODES = [
    { id: 'mix', label: 'Mixed' },
    { id: 'still', label: 'Still' },
    { id: 'moving', label: 'Moving' }
  ];
  var STAR =
    '<svg class="star" viewBox="0 0 24 24" focusable="false" aria-hidden="true">' +
    '<path d="M12 2.8l2.8 5.8 6.3.9-4.6 4.4 1.1 6.3L12 17.2l-5.6 3 1.1-6.3-4.6-4.4 6.3-.9z"/>' +
    '</svg>';

  var token = document.querySelector('meta[name="lumivane-token"]').getAttribute('content');

  // What the program last showed: its state and its history (or favourites).
  var state = null;
  var wallpapers = [];
  var favoritesOnly = false;
  var reachable = true;
  var pollTimer = null;
  // Reads are numbered as they begin; a read is shown only when it is newer than the one shown.
  var readSerial = 0;
  var stateShown = 0;
  var historyShown = 0;
  var followFrom = -Infinity;
  // Commands go out one at a time, in the order the user gave them, so that the program takes
  // them in that order.
  var outbox = [];
  var sending = false;
  // What the user chose and the program has not shown back yet. A queued command's entry holds
  // its `number` once answered; a favourite, answered by the program itself, holds `after`, the
  // last read begun before the answer: reads begun later show it.
  var chosen = {}; // setting key -> {value, number}
  var starred = {}; // history id -> {on, after}
  var changing = null; // a new wallpaper asked for: {number}
  var checking = null; // an update check answered: {after}
  var historyKey = '';
  var looksKey = '';
  // What names the picture on the desktop; it changes when the picture does.
  var caption = function () {};

  function byId(id) {
    return document.getElementById(id);
  }

  function hasClass(el, name) {
    return (' ' + el.className + ' ').indexOf(' ' + name + ' ') >= 0;
  }

  function setClass(el, name, on) {
    if (on === hasClass(el, name)) {
      return;
    }
    if (on) {
      el.className = el.className ? el.className + ' ' + name : name;
    } else {
      el.className = (' ' + el.className + ' ').replace(' ' + name + ' ', ' ').replace(/^\s+|\s+$/g, '');
    }
  }

  function setText(el, text) {
    if (el.textContent !== text) {
      el.textContent = text;
    }
  }

  function show(el, on) {
    if (on) {
      el.removeAttribute('hidden');
    } else {
      el.setAttribute('hidden', '');
    }
  }

  function now() {
    return new Date().getTime();
  }

  function isEmpty(object) {
    var key;
    for (key in object) {
      if (Object.prototype.hasOwnProperty.call(object, key)) {
        return false;
      }
    }
    return true;
  }

  function thumbUrl(id) {
    return '/thumb/' + encodeURIComponent(id) + '.jpg?t=' + encodeURIComponent(token);
  }

  // --- talking to the program ---------------------------------------------------------------

  function request(method, path, body, timeout, done) {
    var xhr = new XMLHttpRequest();
    var finished = false;
    function finish(ok, value) {
      if (!finished) {
        finished = true;
        done(ok, value);
      }
    }
    xhr.open(method, path, true);
    xhr.timeout = timeout;
    xhr.setRequestHeader('X-Token', token);
    if (body !== null) {
      xhr.setRequestHeader('Content-Type', 'application/json');
    }
    xhr.onreadystatechange = function () {
      var value;
      if (xhr.readyState !== 4) {
        return;
      }
      if (xhr.status !== 200) {
        finish(false, null);
        return;
      }
      try {
        value = JSON.parse(xhr.responseText);
      } catch (e) {
        finish(false, null);
        return;
      }
      finish(true, value);
    };
    xhr.ontimeout = function () {
      finish(false, null);
    };
    xhr.onerror = function () {
      finish(false, null);
    };
    try {
      xhr.send(body === null ? null : JSON.stringify(body));
    } catch (e) {
      finish(false, null);
    }
  }

  function setReachable(on) {
    if (reachable === on) {
      return;
    }
    reachable = on;
    show(byId('offline'), !on);
    setClass(document.body, 'is-offline', !on);
    if (!on && changing) {
      // The notice says why nothing comes.
      changing = null;
      renderChanging();
    }
  }

  // Reads the state, then the history too when `full` or when the state names another wallpaper
  // than the one shown. Each is shown as it comes, unless a read of it begun later has been.
  function refresh(full) {
    var serial = (readSerial += 1);
    request('GET', '/api/state', null, READ_TIMEOUT_MS, function (ok, value) {
      var moved;
      if (!ok || value === null || typeof value !== 'object') {
        failed(serial);
        return;
      }
      if (serial < stateShown) {
        return;
      }
      moved = !state || String(value.current_id) !== String(state.current_id);
      setReachable(true);
      stateShown = serial;
      state = value;
      settle();
      renderNow();
      renderSettings();
      renderAbout();
      if (full || moved) {
        readHistory();
      } else {
        schedule();
      }
    });
  }

  function readHistory() {
    var serial = (readSerial += 1);
    var favorites = favoritesOnly;
    request('GET', favorites ? '/api/history?fav=1' : '/api/history', null, READ_TIMEOUT_MS, function (ok, value) {
      if (!ok || !(value instanceof Array)) {
        failed(serial);
        return;
      }
      if (serial > historyShown && favorites === favoritesOnly) {
        historyShown = serial;
        wallpapers = value;
        settle();
        renderHistory();
      }
      schedule();
    });
  }

  // A read that found no answer says the program cannot be reached, unless a later one answered.
  function failed(serial) {
    if (serial > stateShown) {
      setReachable(false);
      schedule();
    }
  }

  // Drops what the program has shown back.
  function settle() {
    var key;
    for (key in chosen) {
      if (Object.prototype.hasOwnProperty.call(chosen, key) && carriedOut(chosen[key].number)) {
        delete chosen[key];
      }
    }
    for (key in starred) {
      if (Object.prototype.hasOwnProperty.call(starred, key) &&
          readAfter(starred[key].after, stateShown) && readAfter(starred[key].after, historyShown)) {
        delete starred[key];
      }
    }
    if (changing && carriedOut(changing.number)) {
      changing = null;
    }
    if (checking && readAfter(checking.after, stateShown)) {
      checking = null;
      setText(byId('check-result'), checkText(state.last_check, state.update));
    }
  }

  function carriedOut(number) {
    return number !== null && typeof state.carried_out === 'number' && state.carried_out >= number;
  }

  // Whether a read shown as `shown` began after the answer that came after read `after`.
  function readAfter(after, shown) {
    return after !== null && shown > after;
  }

  function waiting() {
    return sending || changing !== null || checking !== null || !isEmpty(chosen) || !isEmpty(starred);
  }

  // The next read: soon while something sent is on its way, else in a few seconds, with the
  // history.
  function schedule() {
    var since = now() - followFrom;
    var wait = POLL_MS;
    if (waiting() && reachable && since < FOLLOW_FOR_MS) {
      wait = since < FOLLOW_FAST_FOR_MS ? FOLLOW_MS : FOLLOW_SLOW_MS;
    }
    if (pollTimer !== null) {
      window.clearTimeout(pollTimer);
    }
    pollTimer = window.setTimeout(function () {
      pollTimer = null;
      refresh(wait === POLL_MS);
    }, wait);
  }

  // Reads at once, and at short intervals while the program takes up what was sent.
  function follow(full) {
    followFrom = now();
    refresh(full);
  }

  // Sends a command after those sent before it have been answered; `done` gets whether the
  // program took it, and its answer.
  function send(name, body, done) {
    outbox.push({ name: name, body: body, done: done });
    if (!sending) {
      sendNext();
    }
  }

  function sendNext() {
    var next = outbox.shift();
    sending = !!next;
    if (!next) {
      return;
    }
    request('POST', '/api/' + next.name, next.body, READ_TIMEOUT_MS, function (ok, reply) {
      next.done(ok && reply !== null && reply.ok === true, reply);
      sendNext();
      follow(next.name === 'favorite');
    });
  }

  // --- what the page shows --------------------------------------------------------------------

  function pad(n) {
    return n < 10 ? '0' + n : String(n);
  }

  // The system control puts direction marks around the parts of a local date or time.
  function plain(text) {
    return text.replace(/[\u200e\u200f]/g, '');
  }

  function clock(date) {
    try {
      return plain(date.toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' }));
    } catch (e) {
      return pad(date.getHours()) + ':' + pad(date.getMinutes());
    }
  }

  function calendarDay(date, today) {
    var options = { month: 'short', day: 'numeric' };
    if (date.getFullYear() !== today.getFullYear()) {
      options.year = 'numeric';
    }
    try {
      return plain(date.toLocaleDateString([], options));
    } catch (e) {
      return date.getFullYear() + '-' + pad(date.getMonth() + 1) + '-' + pad(date.getDate());
    }
  }

  // How many days `date` lies after `today`, by the calendar: -1 for yesterday, 1 for tomorrow.
  function daysFrom(today, date) {
    var a = new Date(today.getFullYear(), today.getMonth(), today.getDate());
    var b = new Date(date.getFullYear(), date.getMonth(), date.getDate());
    return Math.round((b.getTime() - a.getTime()) / 86400000);
  }

  // "Today, 9:27 AM", "Yesterday, 8:05 PM", "Dec 15, 7:05 PM".
  function whenText(date, today) {
    var days = daysFrom(today, date);
    var name = days === 0 ? 'Today' : days === -1 ? 'Yesterday' : calendarDay(date, today);
    return name + ', ' + clock(date);
  }

  function untilText(seconds) {
    var minutes = Math.ceil(seconds / 60);
    var hours = Math.floor(minutes / 60);
    if (seconds <= 0) {
      return 'Next wallpaper any moment now';
    }
    if (minutes < 60) {
      return 'Next wallpaper in ' + minutes + (minutes === 1 ? ' minute' : ' minutes');
    }
    minutes -= hours * 60;
    return 'Next wallpaper in ' + hours + ' h' + (minutes ? ' ' + minutes + ' min' : '');
  }

  // "Next wallpaper in 3 h 8 min, at 9:27 AM"; "..., tomorrow at 1:10 AM".
  function nextText(nextAt) {
    var at = new Date(nextAt * 1000);
    var today = new Date();
    var days = daysFrom(today, at);
    var when = days === 0 ? 'at ' : days === 1 ? 'tomorrow at ' : 'on ' + calendarDay(at, today) + ' at ';
    if (nextAt * 1000 <= now()) {
      return untilText(0);
    }
    return untilText(nextAt - now() / 1000) + ', ' + when + clock(at);
  }

  function lookLabel(item) {
    return item.label || item.family || 'Unknown look';
  }

  // A setting as the program holds it; the looks as the list of those that are on.
  function held(key) {
    var out = [];
    var i;
    if (key !== 'styles') {
      return state[key];
    }
    for (i = 0; i < state.styles.length; i += 1) {
      if (state.styles[i].on) {
        out.push(state.styles[i].id);
      }
    }
    return out;
  }

  // A setting as the page shows it: what the user chose, until the program has carried it out.
  function setting(key) {
    return chosen[key] ? chosen[key].value : held(key);
  }

  // A favourite flag as the page shows it: the user's choice, until a read of the state or the
  // history (`shown`) shows it back.
  function isFavorite(id, flag, shown) {
    var entry = starred[id];
    return entry && !readAfter(entry.after, shown) ? entry.on : !!flag;
  }

  // When the schedule changes the wallpaper: for an interval just chosen, the start of the scene
  // on the desktop plus that interval.
  function nextAt() {
    var hours = chosen.hours;
    if (hours && typeof state.hours === 'number' && state.hours > 0) {
      return state.next_at + (hours.value - state.hours) * 3600;
    }
    return state.next_at;
  }

  function render() {
    renderNow();
    renderHistory();
    renderSettings();
    renderAbout();
  }

  function renderNow() {
    var id = state.current_id;
    var hasScene = state.family !== null && state.family !== undefined;
    var fav = byId('now-fav');
    var favorite = !!id && isFavorite(id, state.current_fav, stateShown);
    // The state names a new scene before it has its picture: the name of the picture shown is the
    // history's, as long as the history has it.
    var entry = historyEntry(id);
    var look = !hasScene ? 'No wallpaper yet' : entry ? lookLabel(entry) : state.family_label || state.family;
    var moving = entry ? !!entry.moving : !!state.moving;
    caption = function () {
      setText(byId('now-look'), look);
      show(byId('now-kind'), hasScene);
      setText(byId('now-kind-text'), moving ? 'Moving' : 'Still');
      setClass(byId('now-kind'), 'is-moving', moving);
    };
    showPicture(id ? String(id) : '');
    setText(byId('now-next'), nextText(nextAt()));
    show(fav, !!id);
    fav.setAttribute('aria-pressed', favorite ? 'true' : 'false');
    setText(byId('now-fav-text'), favorite ? 'Favorite' : 'Add to favorites');
    renderChanging();
  }

  function historyEntry(id) {
    var i;
    for (i = 0; id && i < wallpapers.length; i += 1) {
      if (wallpapers[i].id === id) {
        return wallpapers[i];
      }
    }
    return null;
  }

  // The picture on the desktop: the new one takes the old one's place once it has loaded, so the
  // frame never stands empty in between, and its name and kind come with it.
  function showPicture(id) {
    var picture = byId('now-picture');
    var image;
    if (picture.getAttribute('data-id') === id) {
      if (picture.getAttribute('data-shown') === id) {
        caption();
      }
      return;
    }
    picture.setAttribute('data-id', id);
    if (!id) {
      picture.setAttribute('data-shown', id);
      picture.style.backgroundImage = '';
      show(byId('now-empty'), true);
      caption();
      return;
    }
    image = new Image();
    function place(loaded) {
      if (picture.getAttribute('data-id') !== id) {
        return;
      }
      picture.setAttribute('data-shown', id);
      picture.style.backgroundImage = loaded ? 'url("' + image.src + '")' : '';
      show(byId('now-empty'), !loaded);
      caption();
      if (loaded) {
        tintAmbient(image);
      }
    }
    image.onload = function () {
      place(true);
    };
    image.onerror = function () {
      place(false);
    };
    image.src = thumbUrl(id);
  }

  function renderChanging() {
    setText(byId('now-status'), changing ? 'Making your new wallpaper\u2026' : '');
    setClass(byId('now-picture'), 'is-changing', !!changing);
  }

  function renderHistory() {
    var grid = byId('grid');
    var empty = byId('grid-empty');
    // The day is part of the key, so that "Today" becomes "Yesterday" at midnight.
    var key = favoritesOnly + '|' + state.current_id + '|' + new Date().toDateString() + '|';
    var focused = document.activeElement;
    var focusId = focused && focused.getAttribute ? focused.getAttribute('data-id') : null;
    var focusRole = focusId ? focused.className : '';
    var i;
    for (i = 0; i < wallpapers.length; i += 1) {
      key += wallpapers[i].id + (isFavorite(wallpapers[i].id, wallpapers[i].favorite, historyShown) ? '*' : '') + ',';
    }
    if (key === historyKey) {
      return;
    }
    historyKey = key;
    grid.innerHTML = '';
    for (i = 0; i < wallpapers.length; i += 1) {
      grid.appendChild(historyItem(wallpapers[i], new Date()));
    }
    setText(empty, favoritesOnly
      ? 'No favorites yet. Mark a wallpaper with its star to keep it here.'
      : 'Your wallpapers will gather here.');
    show(empty, wallpapers.length === 0);
    show(byId('history-hint'), wallpapers.length > 0);
    if (focusId) {
      restoreFocus(grid, focusId, focusRole);
    }
  }

  function restoreFocus(grid, id, className) {
    var buttons = grid.getElementsByTagName('button');
    var i;
    for (i = 0; i < buttons.length; i += 1) {
      if (buttons[i].getAttribute('data-id') === id && buttons[i].className === className) {
        buttons[i].focus();
        return;
      }
    }
  }

  function historyItem(item, today) {
    var li = document.createElement('li');
    var pick = document.createElement('button');
    var star = document.createElement('button');
    var when = whenText(new Date(item.created * 1000), today);
    var label = lookLabel(item);
    var current = item.id === state.current_id;
    var favorite = isFavorite(item.id, item.favorite, historyShown);
    li.className = 'tile' + (current ? ' is-current' : '');

    pick.type = 'button';
    pick.className = 'tile-pick';
    pick.setAttribute('data-id', item.id);
    pick.setAttribute('title', current ? 'On your desktop now; choose it to start it afresh' : 'Make this the wallpaper again');
    pick.setAttribute('aria-label', label + ', ' + (item.moving ? 'moving' : 'still') + ', ' + when +
      (current ? ', on your desktop now' : '') + '. Make this the wallpaper again');
    pick.innerHTML =
      '<span class="tile-picture"></span>' +
      '<span class="tile-caption"><span class="tile-look"></span><span class="tile-when"></span></span>';
    pick.firstChild.style.backgroundImage = 'url("' + thumbUrl(item.id) + '")';
    pick.lastChild.firstChild.textContent = label;
    pick.lastChild.lastChild.textContent = when;
    if (item.moving) {
      pick.firstChild.innerHTML = '<span class="tile-badge">Moving</span>';
    }
    if (current) {
      pick.firstChild.innerHTML += '<span class="tile-now">Now</span>';
    }
    pick.onclick = function () {
      sendQueued('apply', { id: item.id }, [newChange()]);
    };

    star.type = 'button';
    star.className = 'tile-star';
    star.setAttribute('data-id', item.id);
    star.setAttribute('aria-pressed', favorite ? 'true' : 'false');
    star.setAttribute('aria-label', 'Favorite: ' + label + ', ' + when);
    star.setAttribute('title', favorite ? 'Remove from favorites' : 'Add to favorites');
    star.innerHTML = STAR;
    star.onclick = function () {
      setFavorite(item.id, !favorite);
    };

    li.appendChild(pick);
    li.appendChild(star);
    return li;
  }

  function renderSettings() {
    var styles = state.styles;
    var key = '';
    var i;
    var box;
    var looks = setting('styles');
    for (i = 0; i < styles.length; i += 1) {
      key += styles[i].id + '|' + styles[i].label + '|' + styles[i].desc + ';';
    }
    if (key !== looksKey) {
      looksKey = key;
      buildLooks(styles);
    }
    for (i = 0; i < styles.length; i += 1) {
      box = byId('look-' + styles[i].id);
      box.checked = looks.indexOf(styles[i].id) >= 0;
    }
    checkRadios('hours', String(setting('hours')));
    checkRadios('mode', String(setting('mode')));
    byId('pause-covered').checked = !!setting('pause_covered');
    byId('autostart').checked = !!setting('autostart');
  }

  function buildLooks(styles) {
    var box = byId('looks');
    var i;
    box.innerHTML = '';
    for (i = 0; i < styles.length; i += 1) {
      box.appendChild(lookRow(styles[i]));
    }
  }

  function lookRow(style) {
    var row = document.createElement('label');
    var input = document.createElement('input');
    row.className = 'row look';
    row.innerHTML =
      '<span class="swatch swatch-' + style.id.replace(/[^a-z0-9_-]/gi, '') + '" aria-hidden="true"></span>' +
      '<span class="row-text"><span class="row-label"></span><span class="row-desc"></span></span>';
    row.childNodes[1].firstChild.textContent = style.label;
    row.childNodes[1].lastChild.textContent = style.desc;
    input.type = 'checkbox';
    input.className = 'switch-input';
    input.id = 'look-' + style.id;
    input.onchange = function () {
      toggleLook(style.id, input);
    };
    row.appendChild(input);
    row.appendChild(switchKnob());
    return row;
  }

  function switchKnob() {
    var span = document.createElement('span');
    span.className = 'switch';
    span.setAttribute('aria-hidden', 'true');
    return span;
  }

  function buildSegments(name, items, onPick) {
    var box = byId(name);
    var i;
    for (i = 0; i < items.length; i += 1) {
      box.appendChild(segment(name, items[i], onPick));
    }
  }

  function segment(name, item, onPick) {
    var label = document.createElement('label');
    var input = document.createElement('input');
    var text = document.createElement('span');
    label.className = 'segment';
    input.type = 'radio';
    input.name = name;
    input.value = String(item.id);
    input.id = name + '-' + item.id;
    input.className = 'segment-input';
    text.className = 'segment-text';
    text.textContent = item.label;
    if (item.title) {
      label.setAttribute('title', item.title);
    }
    input.onchange = function () {
      onPick(item.id);
    };
    label.appendChild(input);
    label.appendChild(text);
    return label;
  }

  function checkRadios(name, value) {
    var inputs = byId(name).getElementsByTagName('input');
    var i;
    for (i = 0; i < inputs.length; i += 1) {
      inputs[i].checked = inputs[i].value === value;
    }
  }

  function renderAbout() {
    var update = offered(state.update);
    setText(byId('version'), String(state.version || ''));
    show(byId('update'), update !== '');
    setText(byId('update-version'), update);
  }

  // The version on offer as text; "" when none.
  function offered(update) {
    return update === null || update === undefined ? '' : String(update);
  }

  // What an update check the user asked for found, as the state tells it.
  function checkText(outcome, update) {
    if (outcome === 'newer' && offered(update) !== '') {
      return 'Lumivane ' + offered(update) + ' is available.';
    }
    if (outcome === 'none') {
      return 'No newer version found.';
    }
    return 'Couldn\'t check for updates.';
  }

  // A soft wash of the wallpaper's own colours behind the page: the thumbnail drawn into a
  // canvas of a few pixels, which the browser then stretches smoothly over the window.
  function tintAmbient(image) {
    var canvas = byId('ambient');
    var context;
    if (!canvas.getContext) {
      return;
    }
    context = canvas.getContext('2d');
    context.clearRect(0, 0, canvas.width, canvas.height);
    context.drawImage(image, 0, 0, canvas.width, canvas.height);
    setClass(canvas, 'is-lit', true);
  }

  // --- what the user does -------------------------------------------------------------------

  // Sends a command that the main loop carries out. Each of `waits` (what the page shows in the
  // meantime) takes the command's number from the answer; when the program did not take the
  // command, they end with the next read.
  function sendQueued(name, body, waits) {
    send(name, body, function (ok, reply) {
      var number = ok && typeof reply.queued === 'number' ? reply.queued : 0;
      var i;
      for (i = 0; i < waits.length; i += 1) {
        waits[i].number = number;
      }
    });
  }

  // A wallpaper being made: shown until the program has carried the command out, while the new
  // picture shows as soon as the state names it.
  function newChange() {
    changing = { number: null };
    renderChanging();
    return changing;
  }

  function setFavorite(id, on) {
    var entry = { on: on, after: null };
    starred[id] = entry;
    if (state) {
      render();
    }
    send('favorite', { id: id, on: on }, function (ok) {
      // Taken: reads begun from now on show it. Not taken: the next read shows what is.
      entry.after = ok ? readSerial : 0;
    });
  }

  // `replaces`: the setting gives a new wallpaper.
  function changeSetting(key, value, replaces) {
    var body = {};
    var waits = [];
    body[key] = value;
    chosen[key] = { value: value, number: null };
    waits.push(chosen[key]);
    if (replaces) {
      waits.push(newChange());
    }
    if (state) {
      renderNow();
      renderSettings();
    }
    sendQueued('settings', body, waits);
  }

  // A new mode replaces a moving wallpaper by a still one, or a still one by a moving one.
  function changeMode(mode) {
    var moving = !!(state && state.moving);
    changeSetting('mode', mode, (mode === 'still' && moving) || (mode === 'moving' && !moving));
  }

  function toggleLook(id, input) {
    var looks = setting('styles').slice();
    var at = looks.indexOf(id);
    var hint = byId('looks-hint');
    if (input.checked && at < 0) {
      looks.push(id);
    } else if (!input.checked && at >= 0) {
      if (looks.length === 1) {
        input.checked = true;
        setText(hint, 'Keep at least one look on.');
        return;
      }
      looks.splice(at, 1);
    }
    setText(hint, '');
    changeSetting('styles', orderLikeState(looks));
  }

  function orderLikeState(looks) {
    var out = [];
    var i;
    for (i = 0; i < state.styles.length; i += 1) {
      if (looks.indexOf(state.styles[i].id) >= 0) {
        out.push(state.styles[i].id);
      }
    }
    return out;
  }

  function showFavorites(on) {
    favoritesOnly = on;
    byId('show-all').setAttribute('aria-pressed', on ? 'false' : 'true');
    byId('show-favs').setAttribute('aria-pressed', on ? 'true' : 'false');
    refresh(true);
  }

  // The answer to "check_update" has the offer; the state read after it tells a site that
  // offers nothing from one that could not be reached.
  function checkForUpdate() {
    var button = byId('check-update');
    var result = byId('check-result');
    button.disabled = true;
    setText(result, 'Checking\u2026');
    request('POST', '/api/check_update', null, CHECK_TIMEOUT_MS, function (ok, reply) {
      button.disabled = false;
      if (ok && reply !== null && reply.ok === true) {
        checking = { after: readSerial };
      } else {
        checking = null;
        setText(result, checkText('failed', null));
      }
      follow(false);
    });
  }

  function start() {
    var hourItems = [];
    var i;
    // The app window opens the page with this mark; a browser tab cannot follow the program to the
    // new address of its next run, and says what works there instead.
    var inWindow = window.location.hash === '#window';
    show(byId('offline-window'), inWindow);
    show(byId('offline-tab'), !inWindow);
    for (i = 0; i < HOURS.length; i += 1) {
      hourItems.push({
        id: HOURS[i],
        label: HOURS[i] + ' h',
        title: HOURS[i] === 1 ? 'Every hour' : 'Every ' + HOURS[i] + ' hours'
      });
    }
    buildSegments('hours', hourItems, function (hours) {
      changeSetting('hours', hours);
    });
    buildSegments('mode', MODES, changeMode);

    byId('next').onclick = function () {
      sendQueued('next', null, [newChange()]);
    };
    byId('open-folder').onclick = function () {
      sendQueued('open_folder', null, []);
    };
    byId('now-fav').onclick = function () {
      var id = state && state.current_id;
      if (id) {
        setFavorite(id, !isFavorite(id, state.current_fav, stateShown));
      }
    };
    byId('show-all').onclick = function () {
      showFavorites(false);
    };
    byId('show-favs').onclick = function () {
      showFavorites(true);
    };
    byId('pause-covered').onchange = function () {
      changeSetting('pause_covered', this.checked);
    };
    byId('autostart').onchange = function () {
      changeSetting('autostart', this.checked);
    };
    byId('get-update').onclick = function () {
      sendQueued('get_update', null, []);
    };
    byId('check-update').onclick = checkForUpdate;

    // Focus rings are for the keyboard: shown from a key press until the next mouse press.
    document.addEventListener('keydown', function () {
      setClass(document.body, 'keys', true);
    }, true);
    document.addEventListener('mousedown', function () {
      setClass(document.body, 'keys', false);
    }, true);

    // The time to the next wallpaper counts down between reads.
    window.setInterval(function () {
      if (state) {
        setText(byId('now-next'), nextText(nextAt()));
      }
    }, 15000);
    refresh(true);
  }

  start();
})();
